# PayPal's and Qonto's interfaces for the tests, on 127.0.0.1 over HTTPS,
# answering from the scenario file (JSON) beside which every request is
# appended to requests.jsonl.
#   python3 fake_services.py CERT KEY SCENARIO
import base64, http.server, json, os, sys, threading, urllib.parse

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import loopback_https

cert, key, scenario_path = sys.argv[1:4]
folder = os.path.dirname(scenario_path)
lock = threading.Lock()

def scenario():
    with open(scenario_path) as f:
        return json.load(f)

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self, code, value):
        body = json.dumps(value).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def note(self, body=""):
        with lock, open(os.path.join(folder, "requests.jsonl"), "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "authorization": self.headers.get("Authorization"), "body": body}) + "\n")
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode()
        self.note(body)
        s = scenario()
        expected = "Basic " + base64.b64encode(("%s:%s" % (s["clientId"], s["secret"])).encode()).decode()
        if self.path != "/v1/oauth2/token" or body != "grant_type=client_credentials":
            return self.answer(400, {"error": "invalid_request"})
        if self.headers.get("Authorization") != expected:
            return self.answer(401, {"error": "invalid_client"})
        self.answer(200, {"access_token": "TOKEN-1", "token_type": "Bearer"})
    def do_GET(self):
        self.note()
        s = scenario()
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/v1/reporting/transactions":
            if self.headers.get("Authorization") != "Bearer TOKEN-1":
                return self.answer(401, {})
            if s.get("searchStatus"):
                return self.answer(s["searchStatus"], {})
            start = query["start_date"][0]
            page = int(query["page"][0])
            windows = s.get("paypalWindows", {})
            window = windows.get(start, {"pages": [[]], "total": 1})
            details = window["pages"][page - 1] if page - 1 < len(window["pages"]) else []
            return self.answer(200, {"transaction_details": details, "total_pages": window["total"]})
        if url.path == "/v2/transactions":
            if self.headers.get("Authorization") != s["qontoKey"]:
                return self.answer(401, {"errors": []})
            if query.get("iban", [""])[0] != s["iban"]:
                return self.answer(404, {"errors": []})
            page = int(query["page"][0])
            pages = s["qontoPages"]
            return self.answer(200, {"transactions": pages[page - 1],
                                     "meta": {"next_page": page + 1 if page < len(pages) else None}})
        self.answer(404, {})

loopback_https.serve(Handler, cert, key)
