# A small stand-in for the Microsoft identity platform's token endpoint and
# the Graph mail folders, messages (delta pages, attachments, sources) and
# sendMail on 127.0.0.1 for the tests. Access tokens are valid until the test
# expires them; the second folder page is answered 429 once.
# POST /control changes the behaviour, GET /stats tells what happened.
#
# The mailbox the tests fill through /control ("mailbox"):
#   folders:     folder id -> message ids, oldest first (a missing folder answers 404)
#   messages:    message id -> its delta entry (id, receivedDateTime, from, ...)
#   attachments: message id -> attachments; "contentBytes" is only sent when
#                one is fetched, "source" is an item attachment's mail
#   sources:     message id -> the mail source of "$value"
#   headers:     message id -> the detail read (subject, internetMessageHeaders)
#   wellKnown:   well-known folder name -> its id
#   failures:    path part -> statuses answered, one per matching request
#   deltaGone:   how many delta reads answer 410
# Arguments: certificate, key, client id. Prints its port, then serves until killed.
import http.server, json, os, sys, threading, urllib.parse

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import loopback_https

CERT, KEY, CLIENT_ID = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()
state = {"valid": set(), "serial": 0, "renewals": 0, "exchanges": [], "throttled": False,
         "foreignLink": False, "profile": {"mail": "anna@example.org", "userPrincipalName": "anna@example.org"},
         "refresh": "rt-1", "leaked": 0, "bearers": [], "sent": [], "sendStatus": 202,
         "mailbox": {}, "requests": []}

def new_access():
    state["serial"] += 1
    token = "at-%d" % state["serial"]
    state["valid"].add(token)
    return token

FOLDER_QUERY = "includeHiddenFolders=false&$top=100&$select=id,displayName,childFolderCount"

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=(), raw=None):
        data = raw if raw is not None else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream" if raw is not None else "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length).decode()

    def do_POST(self):
        if self.path == "/control":
            with lock:
                change = json.loads(self.body())
                if change.pop("expireAccess", False):
                    state["valid"].clear()
                if "valid" in change:
                    change["valid"] = set(change["valid"])
                state.update(change)
            return self.answer(200, {})
        if self.path == "/v1.0/me/sendMail":
            bearer = (self.headers.get("Authorization") or "").removeprefix("Bearer ")
            body = self.body()
            with lock:
                if bearer not in state["valid"]:
                    return self.answer(401, {"error": {"code": "InvalidAuthenticationToken"}})
                state["sent"].append(body)
                return self.answer(state["sendStatus"], {})
        if self.path != "/common/oauth2/v2.0/token":
            return self.answer(404, {})
        form = dict(urllib.parse.parse_qsl(self.body()))
        with lock:
            if form.get("client_id") != CLIENT_ID:
                return self.answer(400, {"error": "invalid_client"})
            if form.get("grant_type") == "authorization_code":
                state["exchanges"].append(form)
                if form.get("code") != "good-code" or not form.get("code_verifier"):
                    return self.answer(400, {"error": "invalid_grant"})
                answer = {"access_token": new_access(), "expires_in": 3600, "token_type": "Bearer"}
                if state["refresh"]:
                    answer["refresh_token"] = state["refresh"]
                return self.answer(200, answer)
            if form.get("grant_type") == "refresh_token":
                if form.get("refresh_token") != "rt-1":
                    return self.answer(400, {"error": "invalid_grant"})
                state["renewals"] += 1
                return self.answer(200, {"access_token": new_access(), "expires_in": 3600})
        return self.answer(400, {"error": "unsupported_grant_type"})

    def do_GET(self):
        host = self.headers.get("Host", "")
        bearer = (self.headers.get("Authorization") or "").removeprefix("Bearer ")
        with lock:
            if self.path == "/stats":
                return self.answer(200, {"renewals": state["renewals"], "exchanges": state["exchanges"],
                                         "leaked": state["leaked"], "bearers": state["bearers"],
                                         "sent": state["sent"], "requests": state["requests"]})
            if host.startswith("localhost"):
                if bearer:
                    state["leaked"] += 1
                return self.answer(404, {})
            state["bearers"].append(bearer)
            if bearer not in state["valid"]:
                return self.answer(401, {"error": {"code": "InvalidAuthenticationToken"}})
            port = self.server.server_address[1]
            path = self.path
            if path.startswith("/v1.0/me?"):
                return self.answer(200, state["profile"])
            if path.startswith("/v1.0/me/mailFolders/inbox?"):
                return self.answer(200, {"id": "AAInbox=", "displayName": "Posteingang", "childFolderCount": 1})
            if path == "/v1.0/me/mailFolders?" + FOLDER_QUERY:
                other = "localhost" if state["foreignLink"] else "127.0.0.1"
                return self.answer(200, {"value": [
                    {"id": "AAInbox=", "displayName": "Posteingang", "childFolderCount": 1},
                    {"id": "AAArchiv", "displayName": "archiv"}],
                    "@odata.nextLink": "https://%s:%d/v1.0/me/mailFolders?page=2" % (other, port)})
            if path == "/v1.0/me/mailFolders?page=2":
                if not state["throttled"]:
                    state["throttled"] = True
                    return self.answer(429, {"error": {"code": "TooManyRequests"}}, [("Retry-After", "1")])
                return self.answer(200, {"value": [{"id": "AARechnungen", "displayName": "Rechnungen",
                                                    "childFolderCount": 0, "unknown": {"nested": [1]}}]})
            if path == "/v1.0/me/mailFolders/AAInbox%3D/childFolders?" + FOLDER_QUERY:
                return self.answer(200, {"value": [{"id": "Sub/1", "displayName": "Belege", "childFolderCount": 0}]})
            if path.startswith("/v1.0/me/"):
                return self.mail(path, port)
        return self.answer(404, {})

    # The mailbox reads; called with the lock held.
    def mail(self, path, port):
        box = state["mailbox"]
        state["requests"].append({"path": path, "prefer": self.headers.get("Prefer", ""),
                                  "accept": self.headers.get("Accept", "")})
        for part, statuses in box.get("failures", {}).items():
            if part in path and statuses:
                return self.answer(statuses.pop(0), {"error": {"code": "Failure"}})
        address, _, query = path.partition("?")
        args = dict(urllib.parse.parse_qsl(query))
        segments = [urllib.parse.unquote_plus(p) for p in address.split("/")[3:]]
        base = "https://127.0.0.1:%d/v1.0/me/mailFolders/" % port
        if len(segments) == 2 and segments[0] == "mailFolders":
            found = box.get("wellKnown", {}).get(segments[1])
            return self.answer(200, {"id": found}) if found else self.answer(404, {})
        if len(segments) == 4 and segments[0] == "mailFolders" and segments[2:] == ["messages", "delta"]:
            folder = segments[1]
            ids = box.get("folders", {}).get(folder)
            if ids is None:
                return self.answer(404, {})
            if box.get("deltaGone", 0) > 0:
                box["deltaGone"] -= 1
                return self.answer(410, {"error": {"code": "SyncStateNotFound"}})
            if "$deltatoken" in args:
                start = int(args["$deltatoken"])
            elif "$skiptoken" in args:
                start = int(args["$skiptoken"])
            else:
                since = args.get("$filter", "").removeprefix("receivedDateTime ge ")
                start = next((i for i, m in enumerate(ids)
                              if box["messages"][m].get("receivedDateTime", "") >= since), len(ids))
            size = 10
            for preference in self.headers.get("Prefer", "").split(","):
                name, _, value = preference.strip().partition("=")
                if name == "odata.maxpagesize":
                    size = int(value)
            page = {"value": [box["messages"][m] for m in ids[start:start + size]]}
            link = base + urllib.parse.quote(folder, safe="") + "/messages/delta?"
            if start + size < len(ids):
                page["@odata.nextLink"] = link + "$skiptoken=%d" % (start + size)
            else:
                page["@odata.deltaLink"] = link + "$deltatoken=%d" % len(ids)
            return self.answer(200, page)
        if len(segments) >= 2 and segments[0] == "messages":
            message = segments[1]
            if message not in box.get("messages", {}):
                return self.answer(404, {})
            rest = segments[2:]
            if rest == []:
                return self.answer(200, box.get("headers", {}).get(message, {}))
            if rest == ["$value"]:
                source = box.get("sources", {}).get(message)
                return self.answer(200, None, raw=source.encode()) if source else self.answer(404, {})
            attachments = box.get("attachments", {}).get(message, [])
            if rest == ["attachments"]:
                listed = [{k: v for k, v in a.items() if k not in ("contentBytes", "source")} for a in attachments]
                return self.answer(200, {"value": listed})
            found = [a for a in attachments if len(rest) >= 2 and a["id"] == rest[1]]
            if rest[0] == "attachments" and found:
                if rest[2:] == ["$value"]:
                    return self.answer(200, None, raw=found[0]["source"].encode())
                if len(rest) == 2:
                    return self.answer(200, {k: v for k, v in found[0].items() if k != "source"})
        return self.answer(404, {})

loopback_https.serve(Handler, CERT, KEY)
