# A small stand-in for the Google Drive API (v3) on 127.0.0.1 for the tests:
# the token endpoint, the hidden application space with its files, a change
# log with page tokens, downloads, deletions, multipart and resumable uploads.
# Same-named files may exist side by side, as on Drive. Faults are asked for
# through POST /control: {"forbidden": [reason, ...]} answers the next
# requests 403 with those reasons; {"confirm": n} lets the next chunk confirm
# only n bytes; {"foreignSession": true} points the next session elsewhere;
# {"unavailable": n} answers the next n uploads 503. GET /control/stats
# counts the requests by kind. The first download is answered 429 once.
# Arguments: certificate, key, client id, client secret. Prints its port,
# then serves until killed.
import fake_https, hashlib, json, sys, threading, time, urllib.parse, uuid

CERT, KEY, CLIENT_ID, CLIENT_SECRET = sys.argv[1:5]
PAGE = 3
FIELDS = "id,name,mimeType,size,md5Checksum,modifiedTime,trashed"
lock = threading.Lock()
files = {}      # id -> {"name", "bytes", "modified", "mime"}
log = []        # (file id, removed)
sessions = {}   # upload id -> {"name", "total", "bytes"}
tokens = {"access": "at-0", "refresh": "rt-g", "serial": 0}
faults = {"forbidden": [], "confirm": None, "foreignSession": False, "unavailable": 0, "throttled": False}
stats = {}

def count(kind):
    stats[kind] = stats.get(kind, 0) + 1

def resource(file_id):
    f = files[file_id]
    return {"id": file_id, "name": f["name"], "mimeType": f["mime"], "size": str(len(f["bytes"])),
            "md5Checksum": hashlib.md5(f["bytes"]).hexdigest(), "modifiedTime": f["modified"], "trashed": False}

def create(name, data):
    file_id = "f" + uuid.uuid4().hex[:20]
    files[file_id] = {"name": name, "bytes": data, "mime": "application/octet-stream",
                      "modified": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())}
    log.append((file_id, False))
    return resource(file_id)

class Handler(fake_https.Handler):
    def error(self, status, reason, message="error"):
        self.answer(status, {"error": {"code": status, "message": message,
                                       "errors": [{"domain": "usageLimits", "reason": reason, "message": message}]}})

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def handle_any(self, method):
        raw = self.body()
        url = urllib.parse.urlparse(self.path)
        path, q = url.path, {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        with lock:
            if path == "/control" and method == "POST":
                faults.update(json.loads(raw))
                return self.answer(200, {})
            if path == "/control/stats":
                return self.answer(200, stats)
            if path == "/token" and method == "POST":
                return self.token({k: v[0] for k, v in urllib.parse.parse_qs(raw.decode()).items()})
            if path == "/revoke" and method == "POST":
                count("revoke")
                tokens["access"] = None
                return self.answer(200, {})
            session = path == "/upload/drive/v3/files" and method == "PUT"
            if not session and self.headers.get("Authorization") != "Bearer %s" % tokens["access"]:
                return self.error(401, "authError", "Invalid Credentials")
            if faults["forbidden"]:
                return self.error(403, faults["forbidden"].pop(0))
            if session:
                return self.chunk(q, raw)
            if path == "/drive/v3/changes/startPageToken" and method == "GET":
                count("startPageToken")
                return self.answer(200, {"kind": "drive#startPageToken", "startPageToken": str(len(log))})
            if path == "/drive/v3/files" and method == "GET":
                return self.list_files(q)
            if path == "/drive/v3/changes" and method == "GET":
                return self.changes(q)
            if path.startswith("/drive/v3/files/"):
                file_id = urllib.parse.unquote(path[len("/drive/v3/files/"):])
                return self.download(file_id, q) if method == "GET" else self.delete(file_id)
            if path == "/upload/drive/v3/files" and method == "POST":
                return self.upload(q, raw)
            return self.error(404, "notFound")

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")

    def token(self, form):
        if form.get("client_id") != CLIENT_ID or form.get("client_secret") != CLIENT_SECRET:
            return self.answer(401, {"error": "invalid_client"})
        grant = form.get("grant_type")
        if grant == "authorization_code":
            redirect = form.get("redirect_uri", "")
            if form.get("code") != "the-code" or len(form.get("code_verifier", "")) != 96 or \
                    not redirect.startswith("http://127.0.0.1:") or not redirect[17:].isdigit():
                return self.answer(400, {"error": "invalid_grant"})
        elif grant == "refresh_token":
            if form.get("refresh_token") != tokens["refresh"]:
                return self.answer(400, {"error": "invalid_grant"})
        else:
            return self.answer(400, {"error": "unsupported_grant_type"})
        tokens["serial"] += 1
        tokens["access"] = "at-%d" % tokens["serial"]
        reply = {"access_token": tokens["access"], "token_type": "Bearer", "expires_in": 3599}
        if grant == "authorization_code":
            reply["refresh_token"] = tokens["refresh"]
        return self.answer(200, reply)

    def list_files(self, q):
        count("list")
        if q.get("spaces") != "appDataFolder" or q.get("q") != "trashed = false" or FIELDS not in q.get("fields", ""):
            return self.error(400, "badRequest")
        ids = sorted(files)
        start = int(q.get("pageToken", "0"))
        page = {"files": [resource(i) for i in ids[start:start + PAGE]]}
        if start + PAGE < len(ids):
            page["nextPageToken"] = str(start + PAGE)
        return self.answer(200, page)

    def changes(self, q):
        count("changes")
        token = q.get("pageToken", "")
        if not token.isdigit() or int(token) > len(log) or q.get("includeRemoved") != "true":
            return self.error(400, "invalid", "Invalid Value")
        start = int(token)
        page = []
        for file_id, removed in log[start:start + PAGE]:
            if removed or file_id not in files:
                page.append({"kind": "drive#change", "fileId": file_id, "removed": True})
            else:
                page.append({"kind": "drive#change", "fileId": file_id, "file": resource(file_id)})
        reply = {"changes": page}
        if start + PAGE < len(log):
            reply["nextPageToken"] = str(start + PAGE)
        else:
            reply["newStartPageToken"] = str(len(log))
        return self.answer(200, reply)

    def download(self, file_id, q):
        count("download")
        if q.get("alt") != "media":
            return self.error(400, "badRequest")
        if not faults["throttled"]:
            faults["throttled"] = True
            return self.answer(429, {"error": {"code": 429}}, headers=[("Retry-After", "1")])
        if file_id not in files:
            return self.error(404, "notFound")
        return self.answer(200, files[file_id]["bytes"], "application/octet-stream")

    def delete(self, file_id):
        count("delete")
        if file_id not in files:
            return self.error(404, "notFound")
        del files[file_id]
        log.append((file_id, True))
        return self.answer(204, b"")

    def unavailable(self):
        if faults["unavailable"] > 0:
            faults["unavailable"] -= 1
            self.error(503, "backendError")
            return True
        return False

    def upload(self, q, raw):
        if q.get("fields") != FIELDS:
            return self.error(400, "badRequest")
        if q.get("uploadType") == "multipart":
            count("multipart")
            if self.unavailable():
                return
            boundary = self.headers.get("Content-Type", "").split("boundary=")[-1].encode()
            parts = raw.split(b"--" + boundary)
            if len(parts) != 4 or parts[3] != b"--\r\n":
                return self.error(400, "badMultipart")
            meta = json.loads(parts[1].split(b"\r\n\r\n", 1)[1][:-2])
            data = parts[2].split(b"\r\n\r\n", 1)[1][:-2]
            if meta.get("parents") != ["appDataFolder"]:
                return self.error(400, "badParents")
            return self.answer(200, create(meta["name"], data))
        if q.get("uploadType") == "resumable":
            count("resumable")
            meta = json.loads(raw)
            total = int(self.headers.get("X-Upload-Content-Length"))
            upload_id = uuid.uuid4().hex
            sessions[upload_id] = {"name": meta["name"], "total": total, "bytes": b""}
            host = "localhost" if faults["foreignSession"] else "127.0.0.1"
            faults["foreignSession"] = False
            location = "https://%s:%d/upload/drive/v3/files?uploadType=resumable&upload_id=%s" % (
                host, self.server.server_address[1], upload_id)
            return self.answer(200, b"", headers=[("Location", location)])
        return self.error(400, "badRequest")

    def chunk(self, q, raw):
        count("chunk")
        s = sessions.get(q.get("upload_id"))
        if s is None:
            return self.error(404, "notFound")
        first, rest = self.headers.get("Content-Range", "").split(" ")[1].split("-")
        last, total = rest.split("/")
        if int(first) != len(s["bytes"]) or int(total) != s["total"] or int(last) - int(first) + 1 != len(raw):
            return self.error(400, "badRange")
        if faults["confirm"] is not None:
            raw = raw[:faults["confirm"]]
            faults["confirm"] = None
        s["bytes"] += raw
        if len(s["bytes"]) < s["total"]:
            if not s["bytes"]:
                return self.answer(308, b"")
            return self.answer(308, b"", headers=[("Range", "bytes=0-%d" % (len(s["bytes"]) - 1))])
        del sessions[q.get("upload_id")]
        return self.answer(200, create(s["name"], s["bytes"]))

fake_https.serve(Handler, CERT, KEY)
