#!/usr/bin/python3
"""An XMPP client with an OMEMO device that is not ours, for the integration tests: Debian's
python-omemo with its oldmemo backend (eu.siacs.conversations.axolotl), over slixmpp.

Usage:
  omemo_client.py [--port N] [--contact JID]... [--login-timeout SECONDS] FULLJID STATE_FOLDER
The password comes from the environment variable OMEMO_CLIENT_PASSWORD.

It connects to 127.0.0.1 (STARTTLS required, the certificate checked against the system's CA
bundle), sends presence with entity capabilities that ask for device list notifications,
accepts every subscription request and asks each --contact for one (so the server's PEP
notifications flow both ways), publishes its device list and bundle on PEP with the open
access model, and fetches each contact's device list. Its identity, keys and sessions live in
STATE_FOLDER/omemo-state.json, so a second run with the same folder is the same device. Every
device is trusted blindly.

Commands, one per line on standard input (ASCII words; JID is a bare JID; TEXT is the rest of
the line, which may contain blanks):
  send JID TEXT           encrypted to every device of JID and to this account's other devices
                          (device lists fetched afresh, bundles as needed); type chat, with
                          FALLBACK_BODY as its body, the EME element, a store hint and an id
                          -> {"event":"sent","id":ID}
  send-plain JID TEXT     the same without encryption: TEXT as the body
                          -> {"event":"sent","id":ID}
  send-tampered JID TEXT  encrypted, then the first byte of the payload flipped, so the
                          recipient's authentication tag check fails
                          -> {"event":"sent","id":ID}
  send-file JID PATH      uploads PATH through the server's HTTP upload service, encrypted with
                          AES-256-GCM (random 12-byte IV, 32-byte key, the 16-byte tag appended
                          to the ciphertext), then sends aesgcm://HOST/PATH#<iv hex><key hex> as
                          `send` does -> {"event":"sent-file","id":ID,"url":AESGCM_URL}
  resend-last             sends the very last message stanza again, unchanged (same id, same
                          ciphertext) -> {"event":"sent","id":ID}
  refetch JID             fetches JID's device list again
                          -> {"event":"devices","jid":JID,"devices":[ID,...]} (sorted)
  fingerprint             -> {"event":"fingerprint","fingerprint":HEX64,"device":ID}
  quit                    ends the stream and exits 0 (as does the end of standard input)

Events, one JSON object per line on standard output:
  {"event":"ready","device":ID,"fingerprint":HEX64}  logged in, device list and bundle published
  {"event":"message","from":FULLJID,"encrypted":BOOL,"device":SENDER_DEVICE_OR_0,"body":TEXT,
   "id":ID}                                 a chat or normal message: its decrypted text when it
                                            holds an <encrypted> element (its body, a fallback,
                                            is then ignored), else its body (none: not reported)
  {"event":"undecryptable","from":FULLJID,"id":ID,"reason":TEXT}  an encrypted one that failed
  {"event":"key-transport","from":FULLJID,"id":ID,"device":SENDER_DEVICE}  encrypted, no payload
  {"event":"sent-key-transport","jid":BARE,"id":ID}  the library sent an empty OMEMO message on
                                            its own: after decrypting the first message of a
                                            session another device started (to confirm it), or
                                            after many messages received without answering
                                            (it comes before the "message" event of the message
                                            that caused it)
  {"event":"subscribed","jid":BARE}         a contact accepted this account's subscription
                                            (only when it is new; it may come before "ready")
  {"event":"devices","jid":BARE,"devices":[...]}  answer to refetch, and each device list
                                            notification of another account (these may come
                                            before "ready")
  {"event":"error","what":TEXT}             a command or a received stanza failed; after
                                            "login failed" or "disconnected" the client exits 1;
                                            a message of type error also gives its "id"
"fingerprint" is the identity key in its Curve25519 form, 64 lowercase hex digits. IDs of
messages without one are "". A failed command gives an error event whose "what" starts with
the command's name; the client goes on. Messages that come before "ready" (offline storage) are
reported once the device is loaded. Diagnostics go to standard error. Every network wait is
bounded (IQ_TIMEOUT, --login-timeout), so nothing hangs on a dead server.
"""
import argparse
import asyncio
import base64
import copy
import json
import logging
import os
import sys
import threading
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

import omemo
from omemo_file_storage import FileStorage
import oldmemo
import oldmemo.etree
import slixmpp
from slixmpp.exceptions import IqError, IqTimeout
from slixmpp.xmlstream.handler import CoroutineCallback
from slixmpp.xmlstream.matcher import MatchXPath

NS = oldmemo.oldmemo.NAMESPACE
DEVICE_LIST_NODE = f"{NS}.devicelist"
BUNDLE_NODE_PREFIX = f"{NS}.bundles:"
PUBSUB = "http://jabber.org/protocol/pubsub"
PUBSUB_EVENT = "http://jabber.org/protocol/pubsub#event"
DATA_FORMS = "jabber:x:data"
EME = "urn:xmpp:eme:0"
HINTS = "urn:xmpp:hints"
UPLOAD = "urn:xmpp:http:upload:0"
DISCO_INFO = "http://jabber.org/protocol/disco#info"
DISCO_ITEMS = "http://jabber.org/protocol/disco#items"
FALLBACK_BODY = (
    "I sent you an OMEMO encrypted message but your client doesn't seem to support that."
)
IQ_TIMEOUT = 10  # seconds
STATE_FILE = "omemo-state.json"


def emit(event, **fields):
    sys.stdout.write(json.dumps({"event": event, **fields}) + "\n")
    sys.stdout.flush()


def note(text):
    sys.stderr.write(f"omemo_client: {text}\n")
    sys.stderr.flush()


class LoginFailed(Exception):
    pass


def describe(error):
    if isinstance(error, LoginFailed):
        return str(error)
    if isinstance(error, IqError):
        return f"IqError: {error.condition} {error.text}".strip()
    if isinstance(error, IqTimeout):
        return "IqTimeout: no answer"
    return f"{type(error).__name__}: {error}"


class Pep:
    """Publish and fetch single-item PEP nodes with raw pubsub IQs."""

    def __init__(self, xmpp):
        self.xmpp = xmpp

    async def publish(self, node, payload):
        pubsub = ET.Element(f"{{{PUBSUB}}}pubsub")
        publish = ET.SubElement(pubsub, f"{{{PUBSUB}}}publish", node=node)
        ET.SubElement(publish, f"{{{PUBSUB}}}item", id="current").append(payload)
        options = ET.SubElement(pubsub, f"{{{PUBSUB}}}publish-options")
        form = ET.SubElement(options, f"{{{DATA_FORMS}}}x", type="submit")
        for var, value, hidden in (
            ("FORM_TYPE", f"{PUBSUB}#publish-options", True),
            ("pubsub#access_model", "open", False),
        ):
            field = ET.SubElement(form, f"{{{DATA_FORMS}}}field", var=var)
            if hidden:
                field.set("type", "hidden")
            ET.SubElement(field, f"{{{DATA_FORMS}}}value").text = value
        try:
            await self.xmpp.make_iq_set(pubsub).send(timeout=IQ_TIMEOUT)
        except IqError as error:
            # ejabberd can abort one of two node creations that run at once (a lock conflict
            # in its database) and answers item-not-found; a second try goes through.
            note(f"publishing {node} failed ({describe(error)}); trying once more")
            await asyncio.sleep(0.5)
            await self.xmpp.make_iq_set(copy.deepcopy(pubsub)).send(timeout=IQ_TIMEOUT)

    async def fetch(self, jid, node):
        """The payload of the node's newest item, or None when the node or item is missing."""
        pubsub = ET.Element(f"{{{PUBSUB}}}pubsub")
        ET.SubElement(pubsub, f"{{{PUBSUB}}}items", node=node, max_items="1")
        iq = self.xmpp.make_iq_get(ito=jid)
        iq.append(pubsub)
        try:
            result = await iq.send(timeout=IQ_TIMEOUT)
        except IqError as error:
            if error.condition == "item-not-found":
                return None
            raise
        item = result.xml.find(f"{{{PUBSUB}}}pubsub/{{{PUBSUB}}}items/{{{PUBSUB}}}item")
        if item is None or len(item) == 0:
            return None
        return item[0]


def make_manager_class(pep, xmpp):
    class Manager(omemo.SessionManager):
        @staticmethod
        async def _upload_bundle(bundle):
            try:
                await pep.publish(
                    f"{BUNDLE_NODE_PREFIX}{bundle.device_id}",
                    oldmemo.etree.serialize_bundle(bundle),
                )
            except (IqError, IqTimeout) as error:
                raise omemo.BundleUploadFailed(describe(error)) from error

        @staticmethod
        async def _download_bundle(namespace, bare_jid, device_id):
            try:
                element = await pep.fetch(bare_jid, f"{BUNDLE_NODE_PREFIX}{device_id}")
            except (IqError, IqTimeout) as error:
                raise omemo.BundleDownloadFailed(describe(error)) from error
            if element is None:
                raise omemo.BundleNotFound(f"no bundle of {bare_jid}/{device_id}")
            return oldmemo.etree.parse_bundle(element, bare_jid, device_id)

        @staticmethod
        async def _delete_bundle(namespace, device_id):
            pass  # an old bundle left on the server does no harm in a test

        @staticmethod
        async def _upload_device_list(namespace, device_list):
            try:
                await pep.publish(
                    DEVICE_LIST_NODE, oldmemo.etree.serialize_device_list(device_list)
                )
            except (IqError, IqTimeout) as error:
                raise omemo.DeviceListUploadFailed(describe(error)) from error

        @staticmethod
        async def _download_device_list(namespace, bare_jid):
            try:
                element = await pep.fetch(bare_jid, DEVICE_LIST_NODE)
            except (IqError, IqTimeout) as error:
                raise omemo.DeviceListDownloadFailed(describe(error)) from error
            return {} if element is None else oldmemo.etree.parse_device_list(element)

        async def _evaluate_custom_trust_level(self, device):
            return omemo.TrustLevel.TRUSTED  # blind trust: this is the owner's own client

        async def _make_trust_decision(self, undecided, identifier):
            pass

        @staticmethod
        async def _send_message(message, bare_jid):
            # A message the library sends on its own (a heartbeat that completes a session).
            stanza = xmpp.make_message(mto=bare_jid, mtype="chat")
            stanza["id"] = xmpp.new_id()
            stanza.append(oldmemo.etree.serialize_message(message))
            ET.SubElement(stanza.xml, f"{{{HINTS}}}store")
            stanza.send()
            emit("sent-key-transport", jid=bare_jid, id=stanza["id"])

    return Manager


class Client(slixmpp.ClientXMPP):
    def __init__(self, jid, password, options):
        super().__init__(jid, password)
        self.options = options
        self.contacts = [slixmpp.JID(contact).bare for contact in options.contact]
        self.pep = Pep(self)
        self.manager = None
        self.omemo_ready = asyncio.Event()  # messages that come before it wait for it
        self.lock = asyncio.Lock()  # one OMEMO operation at a time
        self.last_stanza = None
        self.quitting = False
        self.logged_in = asyncio.get_event_loop().create_future()
        self.ended = asyncio.get_event_loop().create_future()
        self.auto_authorize = True
        self.auto_subscribe = True
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0115")
        self.add_event_handler("session_start", self.on_session_start)
        self.add_event_handler("failed_all_auth", lambda _: self.fail_login("not authorized"))
        self.add_event_handler("ssl_invalid_chain", lambda e: self.fail_login(f"certificate: {e}"))
        self.add_event_handler("disconnected", self.on_disconnected)
        self.add_event_handler("presence_subscribed", self.on_subscribed)
        self.register_handler(
            CoroutineCallback(
                "omemo client messages",
                MatchXPath(f"{{{self.default_ns}}}message"),
                self.on_message,
            )
        )

    def fail_login(self, reason):
        if not self.logged_in.done():
            self.logged_in.set_exception(LoginFailed(reason))

    async def on_session_start(self, _):
        try:
            self["xep_0030"].add_feature(DEVICE_LIST_NODE + "+notify")
            await self["xep_0115"].update_caps(broadcast=False)
            await self.get_roster(timeout=IQ_TIMEOUT)
            self.send_presence()
            for contact in self.contacts:
                self.send_presence_subscription(pto=contact)
            if not self.logged_in.done():
                self.logged_in.set_result(True)
        except Exception as error:  # reported by the login wait
            self.fail_login(describe(error))

    def on_disconnected(self, reason):
        if not self.logged_in.done():
            self.fail_login(f"disconnected: {reason}")
        if not self.ended.done():
            self.ended.set_result(self.quitting)

    def on_subscribed(self, presence):
        emit("subscribed", jid=presence["from"].bare)

    async def on_message(self, stanza):
        sender = stanza["from"]
        stanza_id = stanza["id"] or ""
        if stanza["type"] == "error":
            condition = stanza["error"]["condition"]
            emit("error", what=f"message error from {sender}: {condition}", id=stanza_id)
            return
        await self.omemo_ready.wait()
        event = stanza.xml.find(f"{{{PUBSUB_EVENT}}}event")
        if event is not None:
            await self.on_pep_event(sender.bare, event)
            return
        if stanza["type"] not in ("chat", "normal"):
            return
        encrypted = stanza.xml.find(f"{{{NS}}}encrypted")
        if encrypted is None:
            body = stanza["body"]
            if body:
                emit("message", **{"from": str(sender)}, encrypted=False, device=0, body=body,
                     id=stanza_id)
            return
        try:
            async with self.lock:
                message = await oldmemo.etree.parse_message(
                    encrypted, sender.bare, self.boundjid.bare, self.manager
                )
                plaintext, device, _ = await self.manager.decrypt(message)
        except Exception as error:  # any failure is what the test looks for
            emit("undecryptable", **{"from": str(sender)}, id=stanza_id, reason=describe(error))
            return
        if plaintext is None:
            emit("key-transport", **{"from": str(sender)}, id=stanza_id, device=device.device_id)
        else:
            emit("message", **{"from": str(sender)}, encrypted=True, device=device.device_id,
                 body=plaintext.decode("utf-8", errors="replace"), id=stanza_id)

    async def on_pep_event(self, bare_jid, event):
        items = event.find(f"{{{PUBSUB_EVENT}}}items")
        if items is None or items.get("node") != DEVICE_LIST_NODE:
            return
        item = items.find(f"{{{PUBSUB_EVENT}}}item")
        device_list = {}
        if item is not None and len(item) > 0:
            try:
                device_list = oldmemo.etree.parse_device_list(item[0])
            except Exception as error:
                emit("error", what=f"device list of {bare_jid}: {describe(error)}")
                return
        try:
            async with self.lock:
                await self.manager.update_device_list(NS, bare_jid, device_list)
        except Exception as error:
            emit("error", what=f"device list of {bare_jid}: {describe(error)}")
            return
        if bare_jid != self.boundjid.bare:
            emit("devices", jid=bare_jid, devices=sorted(device_list))

    async def start_omemo(self):
        storage = FileStorage(os.path.join(self.options.state_folder, STATE_FILE))
        backend = oldmemo.Oldmemo(storage)
        manager_class = make_manager_class(self.pep, self)
        self.manager = await manager_class.create(
            [backend], storage, self.boundjid.bare, None, "blind"
        )
        # As clients do at each login (the library does it at the first only): the bundle
        # published again, and this device put back on the device list if the server lost it.
        own, _ = await self.manager.get_own_device_information()
        await manager_class._upload_bundle(await backend.get_bundle(own.bare_jid, own.device_id))
        await self.manager.refresh_device_list(NS, self.boundjid.bare)
        # Live from here on: a used one-time prekey is replaced at once, and a session another
        # device started is confirmed with an empty message right away.
        await self.manager.after_history_sync()
        for contact in self.contacts:
            try:
                await self.manager.refresh_device_list(NS, contact)
            except Exception as error:  # the contact may publish later; not fatal
                note(f"no device list of {contact} yet: {describe(error)}")
        self.omemo_ready.set()

    async def own_device(self):
        own, _ = await self.manager.get_own_device_information()
        return own.device_id, "".join(self.manager.format_identity_key(own.identity_key))

    # --- commands -------------------------------------------------------------------------------

    async def encrypted_stanza(self, jid, text):
        async with self.lock:
            await self.manager.refresh_device_list(NS, jid)
            await self.manager.refresh_device_list(NS, self.boundjid.bare)
            messages, errors = await self.manager.encrypt(
                frozenset([jid]), {NS: text.encode("utf-8")}
            )
        for error in errors:
            note(f"encryption left out a device: {error}")
        (message,) = messages.keys()
        stanza = self.make_message(mto=jid, mtype="chat", mbody=FALLBACK_BODY)
        stanza.append(oldmemo.etree.serialize_message(message))
        ET.SubElement(stanza.xml, f"{{{EME}}}encryption", namespace=NS, name="OMEMO")
        ET.SubElement(stanza.xml, f"{{{HINTS}}}store")
        return stanza

    def send_stanza(self, stanza, event="sent", **fields):
        if not stanza["id"]:
            stanza["id"] = self.new_id()
        self.last_stanza = str(stanza)
        self.send_raw(self.last_stanza)
        emit(event, id=stanza["id"], **fields)

    async def cmd_send(self, jid, text):
        self.send_stanza(await self.encrypted_stanza(jid, text))

    async def cmd_send_plain(self, jid, text):
        stanza = self.make_message(mto=jid, mtype="chat", mbody=text)
        ET.SubElement(stanza.xml, f"{{{HINTS}}}store")
        self.send_stanza(stanza)

    async def cmd_send_tampered(self, jid, text):
        if not text:
            raise ValueError("send-tampered needs a text")
        stanza = await self.encrypted_stanza(jid, text)
        payload = stanza.xml.find(f"{{{NS}}}encrypted/{{{NS}}}payload")
        ciphertext = bytearray(base64.b64decode(payload.text))
        ciphertext[0] ^= 0x01
        payload.text = base64.b64encode(bytes(ciphertext)).decode("ascii")
        self.send_stanza(stanza)

    async def cmd_resend_last(self):
        if self.last_stanza is None:
            raise ValueError("nothing sent yet")
        self.send_raw(self.last_stanza)
        emit("sent", id=ET.fromstring(self.last_stanza).get("id", ""))

    async def cmd_refetch(self, jid):
        async with self.lock:
            await self.manager.refresh_device_list(NS, jid)
            devices = await self.manager.get_device_information(jid)
        emit("devices", jid=jid, devices=sorted(device.device_id for device in devices))

    async def cmd_fingerprint(self):
        device, fingerprint = await self.own_device()
        emit("fingerprint", fingerprint=fingerprint, device=device)

    async def cmd_send_file(self, jid, path):
        url = await self.upload_encrypted(path)
        self.send_stanza(await self.encrypted_stanza(jid, url), "sent-file", url=url)

    async def upload_service(self):
        domain = self.boundjid.domain
        items = await self.disco(domain, DISCO_ITEMS)
        candidates = [domain] + [
            item.get("jid") for item in items.iter(f"{{{DISCO_ITEMS}}}item") if item.get("jid")
        ]
        for candidate in candidates:
            info = await self.disco(candidate, DISCO_INFO)
            if any(f.get("var") == UPLOAD for f in info.iter(f"{{{DISCO_INFO}}}feature")):
                return candidate
        raise RuntimeError("the server offers no HTTP upload")

    async def disco(self, jid, namespace):
        iq = self.make_iq_get(ito=jid)
        iq.append(ET.Element(f"{{{namespace}}}query"))
        return (await iq.send(timeout=IQ_TIMEOUT)).xml

    async def upload_encrypted(self, path):
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM

        with open(path, "rb") as file:
            data = file.read()
        iv, key = os.urandom(12), os.urandom(32)
        sealed = AESGCM(key).encrypt(iv, data, None)  # ciphertext with the tag appended
        service = await self.upload_service()
        iq = self.make_iq_get(ito=service)
        ET.SubElement(
            iq.xml,
            f"{{{UPLOAD}}}request",
            filename=os.path.basename(path),
            size=str(len(sealed)),
            **{"content-type": "application/octet-stream"},
        )
        slot = (await iq.send(timeout=IQ_TIMEOUT)).xml.find(f"{{{UPLOAD}}}slot")
        put = slot.find(f"{{{UPLOAD}}}put")
        get_url = slot.find(f"{{{UPLOAD}}}get").get("url")
        headers = {"Content-Type": "application/octet-stream"}
        for header in put.iter(f"{{{UPLOAD}}}header"):
            if header.get("name") in ("Authorization", "Cookie", "Expires"):
                headers[header.get("name")] = header.text or ""
        request = urllib.request.Request(put.get("url"), data=sealed, headers=headers,
                                         method="PUT")

        def upload():
            with urllib.request.urlopen(request, timeout=IQ_TIMEOUT) as response:
                return response.status

        status = await asyncio.get_event_loop().run_in_executor(None, upload)
        if status not in (200, 201):
            raise RuntimeError(f"upload answered HTTP {status}")
        parts = urllib.parse.urlsplit(get_url)
        return urllib.parse.urlunsplit(
            ("aesgcm", parts.netloc, parts.path, parts.query, iv.hex() + key.hex())
        )

    async def run_command(self, line):
        words = line.split(" ", 2)
        name = words[0]
        simple = {
            "resend-last": self.cmd_resend_last,
            "fingerprint": self.cmd_fingerprint,
        }
        with_jid = {"refetch": self.cmd_refetch}
        with_text = {
            "send": self.cmd_send,
            "send-plain": self.cmd_send_plain,
            "send-tampered": self.cmd_send_tampered,
            "send-file": self.cmd_send_file,
        }
        if name in simple and len(words) == 1:
            await simple[name]()
        elif name in with_jid and len(words) == 2:
            await with_jid[name](words[1])
        elif name in with_text and len(words) >= 2:
            await with_text[name](words[1], words[2] if len(words) == 3 else "")
        else:
            raise ValueError(f"unknown command or wrong arguments: {line}")


def read_stdin_lines(loop, queue):
    """A thread: standard input's lines into the queue; None at its end."""
    for line in sys.stdin:
        loop.call_soon_threadsafe(queue.put_nowait, line.rstrip("\r\n"))
    loop.call_soon_threadsafe(queue.put_nowait, None)


async def main(options):
    password = os.environ.get("OMEMO_CLIENT_PASSWORD", "")
    client = Client(options.jid, password, options)
    client.connect(address=("127.0.0.1", options.port), force_starttls=True)
    try:
        await asyncio.wait_for(asyncio.shield(client.logged_in), options.login_timeout)
        await asyncio.wait_for(client.start_omemo(), options.login_timeout)
        device, fingerprint = await client.own_device()
    except Exception as error:
        reason = "no answer in time" if isinstance(error, asyncio.TimeoutError) else describe(error)
        emit("error", what=f"login failed: {reason}")
        client.abort()
        return 1
    emit("ready", device=device, fingerprint=fingerprint)

    queue = asyncio.Queue()
    threading.Thread(
        target=read_stdin_lines, args=(asyncio.get_event_loop(), queue), daemon=True
    ).start()
    while True:
        line_task = asyncio.ensure_future(queue.get())
        done, _ = await asyncio.wait(
            {line_task, client.ended}, return_when=asyncio.FIRST_COMPLETED
        )
        if client.ended in done:
            line_task.cancel()
            emit("error", what="disconnected")
            return 1
        line = line_task.result()
        if line is None or line.strip() == "quit":
            break
        if not line.strip():
            continue
        try:
            await client.run_command(line.strip())
        except Exception as error:  # reported, and the client goes on
            emit("error", what=f"{line.split(' ')[0]}: {describe(error)}")
    client.quitting = True
    client.disconnect(wait=2)
    try:
        await asyncio.wait_for(asyncio.shield(client.ended), 5)
    except asyncio.TimeoutError:
        client.abort()
    return 0


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=5222)
    parser.add_argument("--contact", action="append", default=[])
    parser.add_argument("--login-timeout", type=float, default=30)
    parser.add_argument("jid")
    parser.add_argument("state_folder")
    return parser.parse_args()


if __name__ == "__main__":
    # OMEMO_CLIENT_DEBUG=1 shows every stanza on standard error.
    debug = os.environ.get("OMEMO_CLIENT_DEBUG") == "1"
    logging.basicConfig(level=logging.DEBUG if debug else logging.WARNING, stream=sys.stderr)
    options = parse_options()
    os.makedirs(options.state_folder, exist_ok=True)
    code = asyncio.run(main(options))
    sys.stdout.flush()
    os._exit(code)  # the standard input thread may still be blocked on its read
