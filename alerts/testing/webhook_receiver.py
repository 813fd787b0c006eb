#!/usr/bin/python3
"""A webhook receiver on loopback for the alerts' tests. Each POST is
checked against the shared secret, as a receiver in the field would:

  signature = "sha256=" + hex(HMAC-SHA256(secret, timestamp + "." + body))

A good one is answered 204 and its body written to FOLDER as <n>.json; a bad
one 401, and written as <n>.bad. With --fail-first N, the first N requests
are answered 503 whatever they hold.

  webhook_receiver.py FOLDER SECRET [--fail-first N]

Prints "listening PORT" once it accepts connections.
"""
import argparse
import hashlib
import hmac
import os
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("secret")
    parser.add_argument("--fail-first", type=int, default=0)
    args = parser.parse_args()
    state = {"requests": 0, "kept": 0}

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_POST(self):
            state["requests"] += 1
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if state["requests"] <= args.fail_first:
                self.send_response(503)
                self.end_headers()
                return
            stamp = self.headers.get("X-Recolta-Timestamp", "")
            expected = "sha256=" + hmac.new(args.secret.encode(), stamp.encode() + b"." + body,
                                            hashlib.sha256).hexdigest()
            good = hmac.compare_digest(expected, self.headers.get("X-Recolta-Signature", ""))
            state["kept"] += 1
            name = os.path.join(args.folder, "%d.%s" % (state["kept"], "json" if good else "bad"))
            with open(name + ".tmp", "wb") as f:
                f.write(body)
            os.rename(name + ".tmp", name)
            self.send_response(204 if good else 401)
            self.end_headers()

    server = HTTPServer(("127.0.0.1", 0), Handler)
    print("listening", server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
