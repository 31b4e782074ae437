# A small stand-in for the Dropbox HTTP API on 127.0.0.1 for the tests: the
# token endpoint, folder listings with cursors and a change log, uploads that
# never replace a file (one at a time, or in upload sessions committed in
# batches), downloads, deletions and folders. The first download is answered
# 429 once, so the client's throttling path runs. Faults are asked for
# through POST /control: {"busy": n} fails the next n batch entries with
# too_many_write_operations; {"shortBatch": true} leaves one entry out of the
# next batch answer. GET /control/stats counts the requests by kind and lists
# the sizes of the committed batches.
# Arguments: certificate, key, app key. Prints its port, then serves until killed.
import fake_https, hashlib, json, sys, threading, time, urllib.parse

CERT, KEY, APP_KEY = sys.argv[1], sys.argv[2], sys.argv[3]
PAGE = 3
lock = threading.Lock()
files = {}      # lower path -> {"display", "bytes", "modified"}
folders = set()
log = []        # ("file", lower) or ("deleted", lower, display)
tokens = {"access": None, "refresh": "rt-1", "serial": 0}
throttled = {"done": False}
sessions = {}   # session id -> bytes
faults = {"busy": 0, "shortBatch": False}
stats = {"batches": []}

def count(kind):
    stats[kind] = stats.get(kind, 0) + 1

def metadata(lower):
    f = files[lower]
    return {".tag": "file", "name": f["display"].rsplit("/", 1)[1], "path_display": f["display"],
            "path_lower": lower, "size": len(f["bytes"]), "content_hash": hashlib.sha256(f["bytes"]).hexdigest(),
            "server_modified": f["modified"]}

def entry_of(item):
    if item[0] == "deleted":
        return {".tag": "deleted", "name": item[2].rsplit("/", 1)[1], "path_lower": item[1], "path_display": item[2]}
    if item[1] in files:
        return metadata(item[1])
    return None

class Handler(fake_https.Handler):
    def conflict(self, summary):
        self.answer(409, {"error_summary": summary, "error": {".tag": summary.split("/")[0]}})

    def do_GET(self):
        if urllib.parse.urlparse(self.path).path != "/control/stats":
            return self.answer(404, {"error_summary": "not_found"})
        with lock:
            return self.answer(200, stats)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        path = urllib.parse.urlparse(self.path).path
        with lock:
            if path == "/control":
                faults.update(json.loads(raw))
                return self.answer(200, {})
            if path == "/oauth2/token":
                return self.token(urllib.parse.parse_qs(raw.decode()))
            if self.headers.get("Authorization") != "Bearer %s" % tokens["access"]:
                return self.answer(401, {"error_summary": "invalid_access_token/"})
            arg = json.loads(self.headers.get("Dropbox-API-Arg") or "null")
            body = json.loads(raw) if self.headers.get("Content-Type") == "application/json" and raw else None
            routes = {"/2/auth/token/revoke": self.revoke, "/2/files/list_folder": self.list_folder,
                      "/2/files/list_folder/continue": self.list_continue, "/2/files/get_metadata": self.get_metadata,
                      "/2/files/create_folder_v2": self.create_folder, "/2/files/delete_v2": self.delete,
                      "/2/files/upload": self.upload, "/2/files/download": self.download,
                      "/2/files/upload_session/start": self.session_start,
                      "/2/files/upload_session/finish_batch_v2": self.finish_batch}
            if path not in routes:
                return self.answer(404, {"error_summary": "not_found"})
            return routes[path](body, arg, raw)

    def token(self, form):
        def one(name):
            return (form.get(name) or [""])[0]
        if one("client_id") != APP_KEY:
            return self.answer(400, {"error": "invalid_client"})
        if one("grant_type") == "authorization_code":
            if one("code") != "the-code" or not one("code_verifier") or one("redirect_uri") != "moraven://oauth/callback":
                return self.answer(400, {"error": "invalid_grant"})
        elif one("grant_type") == "refresh_token":
            if one("refresh_token") != tokens["refresh"]:
                return self.answer(400, {"error": "invalid_grant"})
        else:
            return self.answer(400, {"error": "unsupported_grant_type"})
        tokens["serial"] += 1
        tokens["access"] = "at-%d" % tokens["serial"]
        reply = {"access_token": tokens["access"], "token_type": "bearer", "expires_in": 14400}
        if one("grant_type") == "authorization_code":
            reply["refresh_token"] = tokens["refresh"]
        return self.answer(200, reply)

    def revoke(self, body, arg, raw):
        tokens["access"] = None
        return self.answer(200, None)

    def page(self, items, start, make_cursor, end_cursor):
        chunk = [e for e in (entry_of(i) for i in items[start:start + PAGE]) if e is not None]
        more = start + PAGE < len(items)
        return self.answer(200, {"entries": chunk, "cursor": make_cursor(start + PAGE) if more else end_cursor,
                                 "has_more": more})

    def listing_items(self):
        return [("folder", f) for f in sorted(folders)] + [("file", lower) for lower in sorted(files)]

    def list_folder(self, body, arg, raw):
        end = "C:%d" % len(log)
        items = [("file", lower) for lower in sorted(files)]
        return self.page(items, 0, lambda n: "L:%d:%d" % (len(log), n), end)

    def list_continue(self, body, arg, raw):
        cursor = body.get("cursor", "")
        parts = cursor.split(":")
        if parts[0] == "L" and len(parts) == 3:
            items = [("file", lower) for lower in sorted(files)]
            return self.page(items, int(parts[2]), lambda n: "L:%s:%d" % (parts[1], n), "C:%s" % parts[1])
        if parts[0] == "C" and len(parts) == 2:
            start = int(parts[1])
            return self.page(log, start, lambda n: "C:%d" % n, "C:%d" % len(log))
        return self.conflict("reset/..")

    def get_metadata(self, body, arg, raw):
        lower = body["path"].lower()
        if lower in files:
            return self.answer(200, metadata(lower))
        return self.conflict("path/not_found/..")

    def create_folder(self, body, arg, raw):
        lower = body["path"].lower()
        if lower in folders:
            return self.conflict("path/conflict/folder/..")
        folders.add(lower)
        return self.answer(200, {"metadata": {".tag": "folder", "path_display": body["path"], "path_lower": lower}})

    def delete(self, body, arg, raw):
        lower = body["path"].lower()
        if lower not in files:
            return self.conflict("path_lookup/not_found/..")
        display = files.pop(lower)["display"]
        log.append(("deleted", lower, display))
        return self.answer(200, {"metadata": {".tag": "file", "path_lower": lower}})

    def commit(self, arg, raw):
        """The metadata of the new file, or the failure tags of a refused commit."""
        if arg.get("mode") != "add" or arg.get("autorename") is not False or arg.get("strict_conflict") is not True:
            return None, ["bad_commit"]
        lower = arg["path"].lower()
        if lower in files:
            return None, ["path", "conflict", "file"]
        files[lower] = {"display": arg["path"], "bytes": raw,
                        "modified": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}
        log.append(("file", lower))
        return metadata(lower), None

    def upload(self, body, arg, raw):
        count("upload")
        done, failure = self.commit(arg, raw)
        if failure == ["bad_commit"]:
            return self.answer(400, {"error_summary": "bad commit"})
        if failure:
            return self.conflict("/".join(failure) + "/..")
        return self.answer(200, done)

    def session_start(self, body, arg, raw):
        count("session")
        if arg != {"close": True} or self.headers.get("Content-Type") != "application/octet-stream":
            return self.answer(400, {"error_summary": "bad start"})
        session_id = "s%d" % len(sessions)
        sessions[session_id] = raw
        return self.answer(200, {"session_id": session_id})

    def finish_batch(self, body, arg, raw):
        count("finish")
        stats["batches"].append(len(body["entries"]))
        entries = []
        for entry in body["entries"]:
            cursor = entry["cursor"]
            data = sessions.pop(cursor["session_id"], None)
            if data is None or cursor["offset"] != len(data):
                return self.answer(400, {"error_summary": "bad cursor"})
            if faults["busy"] > 0:
                faults["busy"] -= 1
                entries.append({".tag": "failure", "failure": {".tag": "too_many_write_operations"}})
                continue
            done, failure = self.commit(entry["commit"], data)
            if failure:
                chain = {}
                for tag in reversed(failure):
                    chain = {".tag": tag, tag: chain} if chain else {".tag": tag}
                entries.append({".tag": "failure", "failure": chain})
            else:
                done[".tag"] = "success"
                entries.append(done)
        if faults["shortBatch"]:
            faults["shortBatch"] = False
            entries.pop()
        return self.answer(200, {"entries": entries})

    def download(self, body, arg, raw):
        if not throttled["done"]:
            throttled["done"] = True
            return self.answer(429, {"error_summary": "too_many_requests/"}, headers=[("Retry-After", "1")])
        lower = arg["path"].lower()
        if lower not in files:
            return self.conflict("path/not_found/..")
        return self.answer(200, files[lower]["bytes"], "application/octet-stream",
                           [("Dropbox-API-Result", json.dumps(metadata(lower)))])

fake_https.serve(Handler, CERT, KEY)
