"""The keyring's own states, in a sandbox of their own (locking it is for good)."""

import unittest

import e2e


class KeyringTest(unittest.TestCase):
    def test_lock_then_delete(self):
        attrs = {"target": "e2e.keyring", "user": "u1"}
        e2e.secret_store(attrs, b"kept")
        self.assertEqual(e2e.keyring_state(), "unlocked")
        e2e.keyring_lock()
        self.assertEqual(e2e.keyring_state(), "locked")
        e2e.keyring_delete()
        self.assertEqual(e2e.keyring_state(), "none")


if __name__ == "__main__":
    unittest.main(verbosity=2)
