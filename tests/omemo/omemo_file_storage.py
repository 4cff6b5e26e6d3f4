"""python-omemo's state as one JSON object in a file, rewritten atomically on each change: the
storage of the OMEMO peers of the tests (omemo_client.py, oldmemo_peer.py)."""
import json
import os

import omemo
from omemo.storage import Just, Nothing


class FileStorage(omemo.storage.Storage):
    def __init__(self, path):
        super().__init__()
        self.path = path
        self.data = {}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as file:
                self.data = json.load(file)

    def flush(self):
        with open(self.path + ".new", "w", encoding="utf-8") as file:
            json.dump(self.data, file)
        os.replace(self.path + ".new", self.path)

    async def _load(self, key):
        return Just(self.data[key]) if key in self.data else Nothing()

    async def _store(self, key, value):
        self.data[key] = value
        self.flush()

    async def _delete(self, key):
        self.data.pop(key, None)
        self.flush()
