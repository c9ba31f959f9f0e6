#!/usr/bin/python3
"""Parses a received message with Python's email package for the mail tests.

parse_mail.py MESSAGE OUTDIR writes into OUTDIR:
  headers.txt      one "Name: value" line per header of the message, as the package reads it
  structure.txt    multipart=0|1, parts=N, defects=N (structural defects found)
  body.txt         the decoded bytes of the first text part
  attachments.txt  one line per attachment: decoded file name, TAB, content type
  attachment-N.bin the decoded bytes of attachment N (from 0)
  meta.txt         the envelope the server recorded beside the message: key=value lines
"""

import email
import email.policy
import json
import os
import sys


def main():
    source, out = sys.argv[1], sys.argv[2]
    with open(source, "rb") as data:
        message = email.message_from_binary_file(data, policy=email.policy.default)
    defects = list(message.defects)
    with open(os.path.join(out, "headers.txt"), "w", encoding="utf-8") as headers:
        for name, value in message.items():
            headers.write("%s: %s\n" % (name, str(value)))
    parts = list(message.walk()) if message.is_multipart() else [message]
    leaves = [p for p in parts if not p.is_multipart()]
    for part in parts:
        defects.extend(part.defects)
    body = None
    attachments = []
    for part in leaves:
        if part.get_content_disposition() == "attachment":
            attachments.append(part)
        elif body is None and part.get_content_maintype() == "text":
            body = part.get_payload(decode=True)
    with open(os.path.join(out, "structure.txt"), "w") as structure:
        structure.write("multipart=%d\nparts=%d\ndefects=%d\n"
                        % (message.is_multipart(), len(leaves), len(defects)))
    with open(os.path.join(out, "body.txt"), "wb") as out_body:
        out_body.write(body or b"")
    with open(os.path.join(out, "attachments.txt"), "w", encoding="utf-8") as listing:
        for index, part in enumerate(attachments):
            listing.write("%s\t%s\n" % (part.get_filename(), part.get_content_type()))
            with open(os.path.join(out, "attachment-%d.bin" % index), "wb") as blob:
                blob.write(part.get_payload(decode=True) or b"")
    meta_path = os.path.splitext(source)[0] + ".json"
    with open(meta_path, encoding="utf-8") as meta_file:
        meta = json.load(meta_file)
    with open(os.path.join(out, "meta.txt"), "w", encoding="utf-8") as listing:
        listing.write("mail_from=%s\n" % meta["mail_from"])
        listing.write("tls=%d\n" % meta["tls"])
        listing.write("listener=%s\n" % meta["listener"])
        listing.write("mechanism=%s\n" % meta["mechanism"])
        for address in meta["rcpt_tos"]:
            listing.write("rcpt=%s\n" % address)
    return 0


if __name__ == "__main__":
    sys.exit(main())
