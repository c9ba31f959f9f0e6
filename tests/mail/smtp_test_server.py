#!/usr/bin/python3
"""SMTP server for the mail tests, built on aiosmtpd.

Listens on 127.0.0.1 with three listeners on ports the system picks: plain, STARTTLS and
TLS from the first byte. Writes the ports to the ready file once listening, every
received message to the message folder, and one line per event to the event log. The
event log never holds credentials.

Every AUTH mechanism is checked here on its own terms: LOGIN and PLAIN by comparing the
decoded credentials, CRAM-MD5 and DIGEST-MD5 by computing the expected answer from the
password with Python's hmac and hashlib. The expected login and password come from the
environment (ORDALIS_TEST_SMTP_LOGIN, ORDALIS_TEST_SMTP_PASSWORD), never the command line.
"""

import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import secrets
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult

MECHANISMS = ("LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5")


class EventLog:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8", buffering=1)

    def write(self, text):
        self.file.write(text + "\n")
        self.file.flush()


def expected_credentials():
    login = os.environ.get("ORDALIS_TEST_SMTP_LOGIN", "").encode()
    password = os.environ.get("ORDALIS_TEST_SMTP_PASSWORD", "").encode()
    return login, password


def parse_digest_response(text):
    """Splits key=value,key="value" pairs of RFC 2831 2.1.2."""
    items = {}
    i = 0
    while i < len(text):
        equals = text.find("=", i)
        if equals < 0:
            raise ValueError("item without value")
        key = text[i:equals].strip()
        i = equals + 1
        if i < len(text) and text[i] == '"':
            end = text.find('"', i + 1)
            if end < 0:
                raise ValueError("unterminated quoted value")
            value = text[i + 1:end]
            i = end + 1
        else:
            end = text.find(",", i)
            end = len(text) if end < 0 else end
            value = text[i:end]
            i = end
        if key in items:
            raise ValueError("repeated item " + key)
        items[key] = value
        if i < len(text):
            if text[i] != ",":
                raise ValueError("missing comma")
            i += 1
    return items


class Handler:
    def __init__(self, options, events):
        self.options = options
        self.events = events
        self.count = 0

    def _listener(self, server):
        return getattr(server, "ordalis_listener", "?")

    def _tls(self, server):
        transport = server.transport
        return transport is not None and transport.get_extra_info("ssl_object") is not None

    def _result(self, server, mechanism, success):
        self.events.write("AUTH %s %s" % (mechanism, "ok" if success else "refused"))
        if success:
            server.session.ordalis_mechanism = mechanism
        return AuthResult(success=success, handled=False)

    async def _refuse_530(self, server, mechanism):
        self.events.write("AUTH %s 530" % mechanism)
        await server.push("530 5.7.0 Authentication required")
        return AuthResult(success=False, handled=True)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.events.write("EHLO %s %s" % (self._listener(server), "tls" if self._tls(server) else "plain"))
        kept = [r for r in responses if not r.startswith("250-AUTH")]
        offered = self.options.mechanisms
        if offered:
            line = ("250-AUTH=" if self.options.auth_equals else "250-AUTH ") + " ".join(offered)
            kept.insert(len(kept) - 1, line)
        return kept

    def handle_STARTTLS(self, server, session, envelope):
        self.events.write("STARTTLS")
        return True

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.events.write("MAIL FROM:<%s>" % address)
        if self.options.mode == "reject-mail":
            return "550 5.7.1 Sender refused"
        if self.options.hold:
            # The test looks at the client's files while the mail waits here.
            for _ in range(1200):
                if os.path.exists(self.options.hold):
                    break
                await asyncio.sleep(0.05)
            self.events.write("RELEASED")
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.events.write("RCPT TO:<%s>" % address)
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        name = "message-%03d" % self.count
        folder = self.options.folder
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": self._tls(server),
            "listener": self._listener(server),
            "mechanism": getattr(session, "ordalis_mechanism", ""),
        }
        for suffix, data in ((".eml", envelope.original_content),
                             (".json", json.dumps(meta).encode())):
            temporary = os.path.join(folder, name + suffix + ".part")
            with open(temporary, "wb") as out:
                out.write(data)
            os.rename(temporary, os.path.join(folder, name + suffix))
        self.events.write("MESSAGE %s" % name)
        return "250 Message accepted"

    async def handle_QUIT(self, server, session, envelope):
        self.events.write("QUIT")
        return "221 Bye"

    # The mechanisms; aiosmtpd names them from the method names ("__" stands for "-").

    async def auth_LOGIN(self, server, args):
        if self.options.mode == "auth-530":
            return await self._refuse_530(server, "LOGIN")
        login, password = expected_credentials()
        user = await server.challenge_auth("Username:")
        if not isinstance(user, bytes):
            return self._result(server, "LOGIN", False)
        given = await server.challenge_auth("Password:")
        if not isinstance(given, bytes):
            return self._result(server, "LOGIN", False)
        ok = hmac.compare_digest(user, login) and hmac.compare_digest(given, password)
        return self._result(server, "LOGIN", ok)

    async def auth_PLAIN(self, server, args):
        login, password = expected_credentials()
        if len(args) != 2:
            return self._result(server, "PLAIN", False)
        try:
            blob = base64.b64decode(args[1], validate=True)
        except Exception:
            return self._result(server, "PLAIN", False)
        ok = hmac.compare_digest(blob, login + b"\0" + login + b"\0" + password)
        return self._result(server, "PLAIN", ok)

    async def auth_CRAM__MD5(self, server, args):
        login, password = expected_credentials()
        challenge = ("<%s.%d@localhost>" % (secrets.token_hex(8), os.getpid())).encode()
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return self._result(server, "CRAM-MD5", False)
        expected = login + b" " + hmac.new(password, challenge, hashlib.md5).hexdigest().encode()
        return self._result(server, "CRAM-MD5", hmac.compare_digest(answer, expected))

    async def auth_DIGEST__MD5(self, server, args):
        login, password = expected_credentials()
        nonce = base64.b64encode(secrets.token_bytes(18)).decode()
        realm = self.options.realm
        challenge = ""
        if realm:
            challenge += 'realm="%s",' % realm
        challenge += 'nonce="%s",qop="auth",charset=utf-8,algorithm=md5-sess' % nonce
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return self._result(server, "DIGEST-MD5", False)
        try:
            items = parse_digest_response(answer.decode())
        except (ValueError, UnicodeDecodeError):
            self.events.write("AUTH DIGEST-MD5 malformed")
            return self._result(server, "DIGEST-MD5", False)
        peer = server.transport.get_extra_info("sockname")[0]
        wanted = {"username": login.decode(), "nonce": nonce, "nc": "00000001", "qop": "auth",
                  "charset": "utf-8", "digest-uri": "smtp/" + peer}
        if realm:
            wanted["realm"] = realm
        keys_ok = set(items) == set(wanted) | {"cnonce", "response"}
        values_ok = all(items.get(k) == v for k, v in wanted.items())
        if not (keys_ok and values_ok and items.get("cnonce")):
            self.events.write("AUTH DIGEST-MD5 items-mismatch " + ",".join(sorted(items)))
            return self._result(server, "DIGEST-MD5", False)
        cnonce = items["cnonce"].encode()

        def md5_hex(data):
            return hashlib.md5(data).hexdigest().encode()

        a1 = (hashlib.md5(login + b":" + realm.encode() + b":" + password).digest()
              + b":" + nonce.encode() + b":" + cnonce)
        def response_for(a2):
            return md5_hex(md5_hex(a1) + b":" + nonce.encode() + b":00000001:" + cnonce
                           + b":auth:" + md5_hex(a2))
        uri = items["digest-uri"].encode()
        if not hmac.compare_digest(items["response"].encode(), response_for(b"AUTHENTICATE:" + uri)):
            return self._result(server, "DIGEST-MD5", False)
        # RFC 2831 2.1.3: the server proves itself, and the client ends with an empty line.
        closing = await server.challenge_auth(b"rspauth=" + response_for(b":" + uri))
        return self._result(server, "DIGEST-MD5", closing == b"")


class ListenerSMTP(SMTP):
    """aiosmtpd's protocol with the listener's name and a connect event."""

    def __init__(self, listener, events, mode, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.ordalis_listener = listener
        self.ordalis_events = events
        self.ordalis_mode = mode

    def connection_made(self, transport):
        if self.transport is None:
            self.ordalis_events.write("CONNECT %s" % self.ordalis_listener)
        super().connection_made(transport)

    async def smtp_AUTH(self, arg):
        # Every AUTH command, whatever follows, so a test can tell that none came.
        tls = self.transport is not None and self.transport.get_extra_info("ssl_object") is not None
        self.ordalis_events.write("AUTH-COMMAND %s" % ("tls" if tls else "plain"))
        return await super().smtp_AUTH(arg)

    async def smtp_DATA(self, arg):
        if self.ordalis_mode != "drop-data" or not self.envelope.rcpt_tos:
            return await super().smtp_DATA(arg)
        # Takes the start of the message text, then drops the connection without a word.
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.read(1024)
        self.ordalis_events.write("DROPPED")
        self.transport.abort()


# The greeting of the "drip" server, and the start of the endless ones.
DRIP_GREETING = b"220 drip.example ESMTP ready\r\n"
# A greeting and an EHLO reply that try to drive the terminal of whoever prints them.
ESCAPE_GREETING = b"220 \x1b]0;owned\x07\x1b[2J\x1b[31mescape.example\x9b0m ready\r\n"
ESCAPE_EHLO = b"250-escape.example \x1b[5mblink\r\n250 SIZE 1000\r\n"
# A greeting line twice as long as the client's cap, complete with its CR LF.
LONG_GREETING = b"220 " + b"z" * 20000 + b"\r\n"
# Bounds of the endless writers: at most this many pieces, one every few milliseconds.
ENDLESS_PIECES = 4000
ENDLESS_PIECE = 4096


class RawProtocol(asyncio.Protocol):
    """The misbehaving servers: a 554 greeting, an at once closed connection, silence, a
    greeting one byte a second, an endless reply line, endless continuation lines, and
    replies full of terminal control sequences."""

    def __init__(self, mode, listener, events):
        self.mode = mode
        self.listener = listener
        self.events = events
        self.pending = b""
        self.task = None

    def connection_made(self, transport):
        self.transport = transport
        self.events.write("CONNECT %s" % self.listener)
        if self.mode == "close":
            transport.close()
        elif self.mode == "greet554":
            transport.write(b"554 5.3.2 No service here\r\n")
        elif self.mode == "escapes":
            transport.write(ESCAPE_GREETING)
        elif self.mode == "long-line":
            transport.write(LONG_GREETING)
        elif self.mode == "drip":
            self.task = asyncio.ensure_future(self.drip())
        elif self.mode in ("endless-line", "endless-lines"):
            self.task = asyncio.ensure_future(self.endless())

    def connection_lost(self, exc):
        self.events.write("LOST")
        if self.task is not None:
            self.task.cancel()

    async def drip(self):
        for byte in DRIP_GREETING:
            if self.transport.is_closing():
                return
            self.transport.write(bytes([byte]))
            await asyncio.sleep(1.0)

    async def endless(self):
        if self.mode == "endless-line":
            start, piece = b"220 ", b"x" * ENDLESS_PIECE
        else:
            line = b"220-" + b"y" * 70 + b"\r\n"
            start, piece = b"", line * (ENDLESS_PIECE // len(line))
        self.transport.write(start)
        for _ in range(ENDLESS_PIECES):
            if self.transport.is_closing():
                return
            # Never more than a little waiting in our own buffer: the client sets the pace.
            while self.transport.get_write_buffer_size() > 65536:
                if self.transport.is_closing():
                    return
                await asyncio.sleep(0.005)
            self.transport.write(piece)
            await asyncio.sleep(0.001)

    def data_received(self, data):
        if self.mode not in ("greet554", "escapes"):
            return
        self.pending += data
        while b"\r\n" in self.pending:
            line, self.pending = self.pending.split(b"\r\n", 1)
            verb = line.split(b" ", 1)[0].upper()
            if verb == b"QUIT":
                self.events.write("QUIT")
                self.transport.write(b"221 Bye\r\n")
                self.transport.close()
                return
            if self.mode == "escapes" and verb == b"EHLO":
                self.events.write("EHLO")
                self.transport.write(ESCAPE_EHLO)
                continue
            self.events.write("COMMAND-AFTER-554" if self.mode == "greet554" else "COMMAND")
            self.transport.write(b"503 5.5.1 Bad sequence of commands\r\n")


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--mechanisms", default=" ".join(MECHANISMS))
    parser.add_argument("--auth-equals", action="store_true")
    parser.add_argument("--no-starttls", action="store_true")
    parser.add_argument("--realm", default="localhost")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "reject-mail", "auth-530", "greet554", "close", "silent",
                                 "drip", "endless-line", "endless-lines", "long-line", "escapes",
                                 "drop-data"])
    parser.add_argument("--hold", default="")
    parser.add_argument("--tls-address", default="127.0.0.1")
    parser.add_argument("--tls-port", type=int, default=0)
    parser.add_argument("--parent", type=int, default=0)
    options = parser.parse_args()
    options.mechanisms = options.mechanisms.split()

    events = EventLog(options.events)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)

    loop = asyncio.get_running_loop()
    handler = Handler(options, events)
    excluded = [m for m in MECHANISMS if m not in options.mechanisms]

    def smtp_factory(listener, starttls_context):
        def make():
            return ListenerSMTP(listener, events, options.mode, handler, hostname="localhost",
                                tls_context=starttls_context, require_starttls=False,
                                auth_require_tls=False, auth_exclude_mechanism=excluded,
                                decode_data=False)
        return make

    def raw_factory(listener):
        return lambda: RawProtocol(options.mode, listener, events)

    servers = []
    raw = options.mode in ("greet554", "close", "silent", "drip", "endless-line",
                           "endless-lines", "long-line", "escapes")
    for listener in ("plain", "starttls", "tls"):
        if raw:
            # A misbehaving server on the TLS listener misbehaves after the handshake; only the
            # closing and the silent one never get that far.
            tls = context if (listener == "tls" and options.mode not in ("close", "silent")) else None
            server = await loop.create_server(raw_factory(listener), "127.0.0.1", 0, ssl=tls)
        elif listener == "tls":
            server = await loop.create_server(smtp_factory(listener, None), options.tls_address,
                                              options.tls_port, ssl=context)
        else:
            starttls = context if listener == "starttls" and not options.no_starttls else None
            server = await loop.create_server(smtp_factory(listener, starttls), "127.0.0.1", 0)
        servers.append(server)

    ports = [s.sockets[0].getsockname()[1] for s in servers]
    temporary = options.ready + ".part"
    with open(temporary, "w") as out:
        out.write("%d %d %d\n" % tuple(ports))
    os.rename(temporary, options.ready)

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)

    async def watch_parent():
        # Ends with the test process, also when it dies without stopping us.
        if not options.parent:
            return
        while os.getppid() == options.parent:
            await asyncio.sleep(0.5)
        stop.set()

    watcher = asyncio.ensure_future(watch_parent())
    await stop.wait()
    watcher.cancel()
    for server in servers:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
