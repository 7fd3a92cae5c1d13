"""An SMTP server for the mail tests: Debian's aiosmtpd on 127.0.0.1, storing
every message it accepts in a directory.

    python3 zyt_test_smtpd.py --dir DIR --port 0
        [--tls-cert FILE --tls-key FILE] [--user NAME --password WORD]
        [--exclude-auth MECHANISM]...

It prints "smtp://127.0.0.1:PORT/" once it listens. Message N is stored as
DIR/N.eml (the data bytes as received, transparency dots removed) and
DIR/N.env (the HELO or EHLO name, MAIL FROM, then one RCPT TO per line),
both complete before the server answers the data with 250. With a
certificate it offers STARTTLS; with a user it asks for AUTH PLAIN or LOGIN
(after STARTTLS) before MAIL.
"""
import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    def _store(self, name, data):
        path = os.path.join(self.directory, name)
        with open(path + ".part", "wb") as out:
            out.write(data)
        os.rename(path + ".part", path)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        lines = [session.host_name or "", envelope.mail_from or ""] + list(envelope.rcpt_tos)
        self._store("%d.eml" % self.count, envelope.original_content)
        self._store("%d.env" % self.count, ("\n".join(lines) + "\n").encode())
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--exclude-auth", action="append", default=[])
    args = parser.parse_args()

    context = None
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (args.user is not None and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False)

    handler = Recorder(args.dir)
    options = dict(hostname="zyt-test-smtpd", data_size_limit=64 * 1024 * 1024)
    if context is not None:
        options.update(tls_context=context, require_starttls=False)
    if args.user is not None:
        options.update(authenticator=authenticate, auth_required=True,
                       auth_require_tls=context is not None,
                       auth_exclude_mechanism=args.exclude_auth)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, **options), host="127.0.0.1", port=args.port))
    port = server.sockets[0].getsockname()[1]
    print("smtp://127.0.0.1:%d/" % port, flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
