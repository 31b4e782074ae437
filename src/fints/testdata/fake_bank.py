# A FinTS 3.0 PIN/TAN bank for the tests, on 127.0.0.1 over HTTPS. It reads
# the base64 POST, takes the order segments out of HNVSD and the PIN and TAN
# out of HNSHA, and answers from the scenario file (JSON). Its segments are
# written here from the FinTS grammar, independent of the client's encoder.
# Every request is appended to requests.jsonl beside the scenario.
#   python3 fake_bank.py CERT KEY SCENARIO
import base64, http.server, json, os, sys, threading, time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import loopback_https

cert, key, scenario_path = sys.argv[1:4]
folder = os.path.dirname(scenario_path)
lock = threading.Lock()
state = {"polls": 0, "held": None, "dialogs": 0}

def scenario():
    with open(scenario_path) as f:
        return json.load(f)

def split(data):
    """Segments of a message: lists of data elements, each a list of components (bytes)."""
    segments, segment, element, component = [], [], [], bytearray()
    i = 0
    while i < len(data):
        c = data[i:i + 1]
        if c == b"?":
            component += data[i + 1:i + 2]
            i += 2
            continue
        if c == b"@" and not component:
            end = data.find(b"@", i + 1)
            if end > i + 1 and data[i + 1:end].isdigit():
                n = int(data[i + 1:end])
                component += data[end + 1:end + 1 + n]
                i = end + 1 + n
                continue
        if c in (b"+", b":", b"'"):
            element.append(bytes(component))
            component = bytearray()
            if c == b":":
                i += 1
                continue
            segment.append(element)
            element = []
            if c == b"'":
                segments.append(segment)
                segment = []
            i += 1
            continue
        component += c
        i += 1
    return segments

def text(b):
    return b.decode("latin-1")

def esc(s):
    out = ""
    for ch in s:
        out += ("?" + ch) if ch in "'+:?@" else ch
    return out

def seg(name, number, version, *elements, ref=None):
    head = "%s:%d:%d" % (name, number, version) + (":%d" % ref if ref else "")
    return head + "".join("+" + e for e in elements) + "'"

def binary(b):
    return b"@%d@" % len(b) + b

def values(*pairs):
    """Return values as data elements: (code, text, params...)."""
    return ["%s::%s" % (p[0], esc(p[1])) + "".join(":" + esc(x) for x in p[2:]) for p in pairs]

class Answer:
    def __init__(self):
        self.parts = []  # str or bytes of business segments after HIRMG/HIRMS
        self.message = []
        self.segment = []
    def add(self, s):
        self.parts.append(s.encode("latin-1") if isinstance(s, str) else s)

def hitans(s, version):
    methods = []
    for m in s["methods"]:
        function, name, family, medium = m
        # function, one step (1), technical id, family, version, name, then filler up to medium at +18
        fields = [function, "2", "TECH" + function, family, "1", esc(name)] + [""] * 12 + ["2" if medium else "0"]
        methods.append(":".join(fields))
    return seg("HITANS", 0, version, "1", "1", "1", "J:N:0:" + ":".join(methods))

def parameters(s):
    out = [hitans(s, 6), hitans(s, 7)]
    out.append(seg("HIPINS", 0, 1, "1", "1", "1", "5:6:6:USERID:CUSTID:HKKAZ:%s:HKCAZ:%s:HKSPA:N:HKTAB:N"
                   % ("J" if s.get("statementTan") else "N", "J" if s.get("statementTan") else "N")))
    if s.get("camt"):
        out.append(seg("HICAZS", 0, 1, "1", "1", "1", "450:N:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.053.001.02:urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.02"))
    if s.get("mt940Version"):
        out.append(seg("HIKAZS", 0, s["mt940Version"], "1", "1", "1", "90:N:N"))
    if s.get("media"):
        out.append(seg("HITABS", 0, 4, "1", "1", "1", "0"))
    return out

def statement_page(s, touchdown):
    pages = s["pages"]
    index = int(touchdown[1:]) if touchdown else 0
    more = index + 1 < len(pages)
    data = pages[index].encode("latin-1") if not s.get("camt") else pages[index].encode("utf-8")
    if s.get("camt"):
        body = seg("HICAZ", 0, 1, esc(s["accounts"][0][0]), esc("urn:iso:std:iso:20022:tech:xsd:camt.052.001.02")).encode("latin-1")[:-1] + b"+" + binary(data) + b"'"
    else:
        body = b"HIKAZ:0:7+" + binary(data) + b"'"
    codes = [("0020", "Auftrag ausgefuehrt")]
    if more:
        codes.append(("3040", "Es liegen weitere Informationen vor", "P%d" % (index + 1)))
    return body, codes

def respond(segments, pin, tan):
    s = scenario()
    names = [text(x[0][0]) for x in segments]
    codes, business = [("0010", "Nachricht entgegengenommen")], []
    if pin != s["pin"]:
        code = s.get("pinCode", "9931")
        return [], [(code, "PIN falsch" if code != "9942" else "PIN gesperrt")], []
    if "HKEND" in names:
        return [], codes, [("0100", "Dialog beendet")]
    seg_codes = []
    if "HKSYN" in names:
        business += parameters(s)
        business.append(seg("HISYN", 0, 4, esc(s["systemId"])))
        seg_codes.append(tuple(["3920", "Zugelassene Verfahren"] + s["allowed"]))
        return business, codes, seg_codes
    if "HKIDN" in names:
        if s.get("initRefused"):
            return [], [("9010", "Initialisierung fehlgeschlagen")], []
        business += parameters(s)
        if s.get("initTan"):
            decoupled = s.get("decoupled", False)
            business.append(seg("HITAN", 0, 7, "4", "", "REF-INIT", esc(s.get("challenge", "Bitte Auftrag freigeben"))))
            seg_codes.append(("3955", "Freigabe in der App") if decoupled else ("0030", "TAN erforderlich"))
            state["held"] = ("init", None)
        else:
            seg_codes.append(("0020", "Dialog initialisiert"))
        return business, codes, seg_codes
    if "HKTAN" in names and "HKKAZ" not in names and "HKCAZ" not in names:
        tan_segment = segments[names.index("HKTAN")]
        process = text(tan_segment[1][0])
        held = state["held"]
        if held is None:
            return [], [("9110", "Unbekannter Auftrag")], []
        if process == "S":
            state["polls"] += 1
            if state["polls"] <= s.get("pendingPolls", 0):
                business.append(seg("HITAN", 0, 7, "S", "", "REF", ""))
                return business, codes, [("3956", "Freigabe steht noch aus")]
        elif tan != s.get("tan"):
            return [], [("9941", "TAN falsch")], []
        state["held"] = None
        state["polls"] = 0
        business.append(seg("HITAN", 0, 7, process, "", "REF"))
        if held[0] == "init":
            business += parameters(s)
            return business, codes, [("0020", "Auftrag freigegeben")]
        page, page_codes = statement_page(s, held[1])
        business.append(page)
        return business, codes, page_codes
    if "HKTAB" in names:
        media = ["1:%s:%s" % ("1" if m[1] else "0", ":" * 10 + esc(m[0])) for m in s.get("media", [])]
        business.append(seg("HITAB", 0, 4, "0", *media))
        return business, codes, [("0020", "Auftrag ausgefuehrt")]
    if "HKSPA" in names:
        accounts = ["J:%s:%s:%s::280:%s" % (esc(a[0]), esc(a[1]), a[2] if len(a) > 2 else "1234567", s["bankCode"]) for a in s["accounts"]]
        business.append(seg("HISPA", 0, 1, *accounts))
        return business, codes, [("0020", "Auftrag ausgefuehrt")]
    for name in ("HKKAZ", "HKCAZ"):
        if name in names:
            request = segments[names.index(name)]
            at = 7 if name == "HKCAZ" else 6
            touchdown = text(request[at][0]) if len(request) > at and request[at] and request[at][0] else None
            if "HKTAN" in names and touchdown is None:
                decoupled = s.get("decoupled", False)
                business.append(seg("HITAN", 0, 7, "4", "", "REF-KAZ", esc(s.get("challenge", "Bitte Auftrag freigeben"))))
                state["held"] = ("statement", touchdown)
                return business, codes, [("3955", "Freigabe in der App") if decoupled else ("0030", "TAN erforderlich")]
            page, page_codes = statement_page(s, touchdown)
            business.append(page)
            return business, codes, page_codes
    return [], [("9010", "Unbekannte Nachricht")], []

def build(dialog_id, number, business, message_codes, segment_codes):
    inner = [seg("HNSHK", 2, 4, "PIN:1", "999", "1000000", "1", "1", "2::" + "SYS", "1", "1:20260101:000000", "1:999:1", "6:10:16", "280:12345678:bank:S:0:0").encode("latin-1")]
    inner.append(seg("HIRMG", 3, 2, *values(*message_codes)).encode("latin-1"))
    if segment_codes:
        inner.append(seg("HIRMS", 4, 2, *values(*segment_codes), ref=3).encode("latin-1"))
    for b in business:
        inner.append(b.encode("latin-1") if isinstance(b, str) else b)
    inner.append(seg("HNSHA", 9, 2, "1000000").encode("latin-1"))
    payload = b"".join(inner)
    body = seg("HNVSK", 998, 3, "PIN:1", "998", "1", "2::SYS", "1:20260101:000000", "2:2:13:@8@00000000:5:1", "280:12345678:bank:V:0:0", "0").encode("latin-1")
    body += b"HNVSD:999:1+" + binary(payload) + b"'"
    body += seg("HNHBS", 10, 1, str(number)).encode("latin-1")
    head = lambda n: seg("HNHBK", 1, 3, "%012d" % n, "300", esc(dialog_id), str(number)).encode("latin-1")
    return head(len(head(0)) + len(body)) + body

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        s = scenario()
        if s.get("stall"):
            time.sleep(s["stall"])
        with lock:
            message = base64.b64decode(raw)
            outer = split(message)
            head = outer[0]
            dialog_id = text(head[3][0]) if len(head) > 3 else "0"
            number = int(text(head[4][0])) if len(head) > 4 else 0
            inner = []
            for o in outer:
                if text(o[0][0]) == "HNVSD":
                    inner = split(o[1][0])
            orders = [x for x in inner if text(x[0][0]) not in ("HNSHK", "HNSHA")]
            closing = [x for x in inner if text(x[0][0]) == "HNSHA"][0]
            pin = text(closing[3][0]) if len(closing) > 3 else ""
            tan = text(closing[3][1]) if len(closing) > 3 and len(closing[3]) > 1 else None
            if dialog_id == "0":
                state["dialogs"] += 1
                dialog_id = "DLG%d" % state["dialogs"]
            business, message_codes, segment_codes = respond(orders, pin, tan)
            log = {"dialog": dialog_id, "number": number, "pin": pin, "tan": tan,
                   "declaredLength": int(text(head[1][0])), "length": len(message),
                   "segments": [[[text(c) for c in e] for e in x] for x in orders]}
            with open(os.path.join(folder, "requests.jsonl"), "a") as f:
                f.write(json.dumps(log) + "\n")
            answer = build(dialog_id, number, business, message_codes, segment_codes)
        status = s.get("status", 200)
        reply = base64.encodebytes(answer)  # with line breaks, as some banks send
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

loopback_https.serve(Handler, cert, key)
