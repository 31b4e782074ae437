# A small stand-in for the Microsoft identity platform's token endpoint and
# the Graph mail folders and sendMail on 127.0.0.1 for the tests. Access tokens are valid
# until the test expires them; the second folder page is answered 429 once.
# POST /control changes the behaviour, GET /stats tells what happened.
# Arguments: certificate, key, client id. Prints its port, then serves until killed.
import http.server, json, os, sys, threading, urllib.parse

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import loopback_https

CERT, KEY, CLIENT_ID = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()
state = {"valid": set(), "serial": 0, "renewals": 0, "exchanges": [], "throttled": False,
         "foreignLink": False, "profile": {"mail": "anna@example.org", "userPrincipalName": "anna@example.org"},
         "refresh": "rt-1", "leaked": 0, "bearers": [], "sent": [], "sendStatus": 202}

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

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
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
                                         "sent": state["sent"]})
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
        return self.answer(404, {})

loopback_https.serve(Handler, CERT, KEY)
