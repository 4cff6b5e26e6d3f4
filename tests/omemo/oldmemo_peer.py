#!/usr/bin/python3
"""An OMEMO peer that is not ours: Debian's python-omemo with its oldmemo backend (the
eu.siacs.conversations.axolotl form), driven without XMPP.

Each run loads the peer's state from FOLDER/peer-state.json and saves it back, so a test can run
it step by step. What would travel over PEP lies in files of FOLDER: the bot's device list in
bot-devicelist.xml and each bot device's bundle in bot-bundle-ID.xml; the peer's own in
peer-devicelist.xml and peer-bundle.xml. Messages travel on standard input and output as XML.

Usage:
  oldmemo_peer.py FOLDER init              prints the peer's device id
  oldmemo_peer.py FOLDER encrypt TEXT      prints an <encrypted> element for the bot's devices
  oldmemo_peer.py FOLDER decrypt           reads an <encrypted> element from the bot, prints the text
Exits 1, with the reason on standard error, when a step fails (a message that does not decrypt).
"""
import asyncio
import os
import sys
import xml.etree.ElementTree as ET

import omemo
from omemo_file_storage import FileStorage
import oldmemo
import oldmemo.etree

PEER_JID = "owner@example.org"
BOT_JID = "bot@example.org"
NS = oldmemo.oldmemo.NAMESPACE

ET.register_namespace("", NS)


def make_manager_class(folder):
    def path(name):
        return os.path.join(folder, name)

    def read_xml(name):
        with open(path(name), encoding="utf-8") as file:
            return ET.fromstring(file.read())

    def write_xml(name, element):
        with open(path(name), "w", encoding="utf-8") as file:
            file.write(ET.tostring(element, encoding="unicode"))

    class Manager(omemo.SessionManager):
        @staticmethod
        async def _upload_bundle(bundle):
            write_xml("peer-bundle.xml", oldmemo.etree.serialize_bundle(bundle))

        @staticmethod
        async def _download_bundle(namespace, bare_jid, device_id):
            name = f"bot-bundle-{device_id}.xml"
            if bare_jid != BOT_JID or not os.path.exists(path(name)):
                raise omemo.BundleNotFound(f"no bundle of {bare_jid}/{device_id}")
            return oldmemo.etree.parse_bundle(read_xml(name), bare_jid, device_id)

        @staticmethod
        async def _delete_bundle(namespace, device_id):
            pass

        @staticmethod
        async def _upload_device_list(namespace, device_list):
            write_xml("peer-devicelist.xml", oldmemo.etree.serialize_device_list(device_list))

        @staticmethod
        async def _download_device_list(namespace, bare_jid):
            name = "bot-devicelist.xml" if bare_jid == BOT_JID else "peer-devicelist.xml"
            if not os.path.exists(path(name)):
                return {}
            return oldmemo.etree.parse_device_list(read_xml(name))

        async def _evaluate_custom_trust_level(self, device):
            # Blind trust, as the common clients give before any verification.
            return omemo.TrustLevel.TRUSTED

        async def _make_trust_decision(self, undecided, identifier):
            pass

        @staticmethod
        async def _send_message(message, bare_jid):
            # A message the library sends on its own (to confirm a session): kept for the test.
            write_xml("peer-sent.xml", oldmemo.etree.serialize_message(message))

    return Manager


async def run(folder, command, arguments):
    storage = FileStorage(os.path.join(folder, "peer-state.json"))
    manager = await make_manager_class(folder).create(
        [oldmemo.Oldmemo(storage)], storage, PEER_JID, None, "blind"
    )
    if command == "init":
        own, _ = await manager.get_own_device_information()
        print(own.device_id)
    elif command == "encrypt":
        # As a client does on the bot's PEP notification: read its device list afresh.
        await manager.refresh_device_list(NS, BOT_JID)
        messages, errors = await manager.encrypt(
            frozenset([BOT_JID]), {NS: arguments[0].encode("utf-8")}
        )
        if errors:
            raise RuntimeError(f"encryption errors: {errors}")
        (message,) = messages.keys()
        print(ET.tostring(oldmemo.etree.serialize_message(message), encoding="unicode"))
    elif command == "decrypt":
        element = ET.fromstring(sys.stdin.read())
        message = await oldmemo.etree.parse_message(element, BOT_JID, PEER_JID, manager)
        plaintext, _, _ = await manager.decrypt(message)
        sys.stdout.write("" if plaintext is None else plaintext.decode("utf-8"))
    else:
        raise RuntimeError(f"unknown command {command}")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    try:
        asyncio.run(run(sys.argv[1], sys.argv[2], sys.argv[3:]))
    except Exception as error:  # the test reads the reason
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
