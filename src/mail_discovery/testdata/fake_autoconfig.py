# The autoconfig documents of the tests over HTTPS on 127.0.0.1: answers
# GET of any path with the file of the same name (slashes as "_") in the
# given folder, 404 when there is none.
#   python3 fake_autoconfig.py CERT KEY FOLDER
import http.server, os, sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import loopback_https

CERT, KEY, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        host = self.headers.get("Host", "").split(":")[0]
        path = os.path.join(FOLDER, (host + self.path).replace("/", "_"))
        if os.path.isfile(path):
            data, status = open(path, "rb").read(), 200
        else:
            data, status = b"", 404
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

loopback_https.serve(Handler, CERT, KEY)
