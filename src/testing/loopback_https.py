# Serves a request handler of a test's fake on 127.0.0.1 over HTTPS: writes
# the port as the first line of standard output, and ends with the test
# that started it, even when that test ends abruptly.
import http.server, os, ssl, threading

def watch_parent(parent):
    while os.getppid() == parent:
        threading.Event().wait(0.5)
    os._exit(0)

def serve(handler, cert, key):
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    # One write, so the test never reads half of the line.
    os.write(1, b"%d\n" % server.server_address[1])
    server.serve_forever()
