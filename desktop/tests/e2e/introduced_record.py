#!/usr/bin/python3
"""Stores the workspace record of a user who has seen the introduction, as the program stores it, for a first
start that is about something else: sealed with the store key of the credential store (made as the program
makes it when there is none yet) into DATA_FOLDER/workspace.enc. Needs python3-cryptography and secret-tool on
the session bus of the run.
    introduced_record.py DATA_FOLDER
"""
import base64
import json
import os
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

SERVICE, ACCOUNT, NAME = "com.tavik.desktop", "workspace-aes256-key", "workspace.enc"
RECORD = {"version": 1, "sources": [], "documents": [], "messages": [], "settings": {"onboarded": True}}


def store_key():
    found = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "account", ACCOUNT],
                           stdout=subprocess.PIPE, timeout=60).stdout.strip()
    if found:
        key = base64.b64decode(found, validate=True)
    else:
        key = os.urandom(32)
        subprocess.run(["secret-tool", "store", "--label", f"{SERVICE} {ACCOUNT}", "service", SERVICE, "account", ACCOUNT],
                       input=base64.b64encode(key), check=True, timeout=60)
    assert len(key) == 32, "the store key is not 32 bytes"
    return key


def store(folder, record=RECORD):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    nonce = os.urandom(12)
    text = json.dumps(record, separators=(",", ":")).encode()
    envelope = b"TAVIK\x01" + nonce + AESGCM(store_key()).encrypt(nonce, text, NAME.encode())
    path = os.path.join(folder, NAME)
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as out:
        out.write(envelope)


def main():
    store(sys.argv[1])


if __name__ == "__main__":
    main()
