#!/usr/bin/python3
"""Checks of the stand-in services themselves: the banks they make are musically consistent (every
chord's name matches its notes), prompts and modify messages do what they say, and the protocol's
refusals come with the right status codes. Run: /usr/bin/python3 -m unittest test_stand_in_services"""

import http.client
import json
import os
import re
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stand_in_services as si  # noqa: E402

NAME_RE = re.compile(r"^([A-G](?:##|bb|#|b)?)(.*?)(?:/([A-G](?:##|bb|#|b)?))?$")


def pitch_classes_of_name(name):
    """(pitch classes, bass pitch class) that a chord name promises."""
    m = NAME_RE.match(name)
    assert m, name
    root, suffix, bass = m.groups()
    assert suffix in si.QUALITIES, f"unknown quality in {name}"
    root_pc = si.note_pc(root)
    pcs = {(root_pc + s) % 12 for s, _ in si.QUALITIES[suffix]}
    bass_pc = si.note_pc(bass) if bass else root_pc
    return pcs | {bass_pc}, bass_pc


class Server:
    def __enter__(self):
        self.services = si.Services()
        si.Handler.services = self.services
        self.httpd = si.ThreadingHTTPServer(("127.0.0.1", 0), si.Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    def call(self, method, path, body=None, token=None, version="1.4.2", install_id="install-1"):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        headers = {"Content-Type": "application/json"}
        if token is not None:
            headers["Authorization"] = "Bearer " + token
        if version is not None:
            headers["X-Vexlo-Version"] = version
        if install_id is not None:
            headers["X-Vexlo-InstallId"] = install_id
        conn.request(method, path, body=json.dumps(body) + "\r\n" if body is not None else None, headers=headers)
        response = conn.getresponse()
        data = response.read()
        conn.close()
        try:
            return response.status, json.loads(data)
        except ValueError:
            return response.status, data

    def demo_token(self):
        return self.services.accounts["demo@vexlo.test"]["token"]


def assert_bank_consistent(test, chords):
    test.assertTrue(chords)
    for chord in chords:
        notes = chord["notes"]
        test.assertTrue(1 <= len(notes) <= 10, chord)
        test.assertTrue(all(0 <= n <= 127 for n in notes), chord)
        pcs, bass = pitch_classes_of_name(chord["name"])
        test.assertEqual({n % 12 for n in notes}, pcs, chord)
        test.assertEqual(min(notes) % 12, bass, chord)


class Harmony(unittest.TestCase):
    def test_keys_are_read_from_prompts(self):
        cases = [
            ("sad piano in C major", "C major"),
            ("something in Cm", "C minor"),
            ("F# minor groove", "F# minor"),
            ("neo-soul chords in E minor", "E minor"),
            ("jazz in the key of Eb", "Eb major"),
            ("Bb major ballad", "Bb major"),
            ("change the key to Cm", "C minor"),
            ("a happy song", None),
            ("make these chords more complex", None),
        ]
        for prompt, expected in cases:
            with self.subTest(prompt=prompt):
                key = si.find_key(prompt)
                self.assertEqual(key.name() if key else None, expected)

    def test_every_style_and_key_names_its_chords_correctly(self):
        for style in si.STYLES:
            for tonic in range(12):
                for mode in ("major", "minor"):
                    key = si.Key(tonic, mode)
                    session = si.Session("x", key, style)
                    for seed in range(4):
                        session.chords = si.progression(style, key, 8, si.seeded_random(style, tonic, seed))
                        for voicing in ("close", "drop2", "open", "spread"):
                            session.voicing = voicing
                            with self.subTest(style=style, key=key.name(), voicing=voicing):
                                assert_bank_consistent(self, session.bank())

    def test_known_names(self):
        key = si.Key(0, "major")
        session = si.Session("x", key, "pop")
        session.chords = [si.chord_from_numeral(t, "pop") for t in ["I", "VD/1", "vi", "IV"]]
        self.assertEqual([c["name"] for c in session.bank()], ["C", "G/B", "Am", "F"])
        session.chords = [si.chord_from_numeral(t, "jazz") for t in ["ii", "VD", "I+1", "IV+1"]]
        self.assertEqual([c["name"] for c in session.bank()], ["Dm7", "G7", "Cmaj9", "Fmaj9"])


class Protocol(unittest.TestCase):
    def test_login(self):
        with Server() as s:
            status, reply = s.call("POST", "/api/v1/login", {"email": "demo@vexlo.test", "password": "demo"})
            self.assertEqual(status, 200)
            self.assertEqual(reply["token"], s.demo_token())
            self.assertEqual(reply["user"], {"username": "demo", "aiChordsCredits": 50})
            # The user name signs in too; a wrong password is 404, as the client expects.
            self.assertEqual(s.call("POST", "/api/v1/login", {"email": "demo", "password": "demo"})[0], 200)
            self.assertEqual(s.call("POST", "/api/v1/login", {"email": "demo", "password": "nope"})[0], 404)
            self.assertEqual(s.call("POST", "/api/v1/login", {"email": "", "password": ""})[0], 404)

    def test_refusals(self):
        with Server() as s:
            token = s.demo_token()
            broke = s.services.accounts["broke@vexlo.test"]["token"]
            unverified = s.services.accounts["unverified@vexlo.test"]["token"]
            cases = [
                ("no token", dict(token=None), 401),
                ("wrong token", dict(token="nope"), 401),
                ("no install id", dict(token=token, install_id=None), 400),
                ("no version", dict(token=token, version=None), 409),
                ("old version", dict(token=token, version="0.9.0"), 409),
                ("out of credits", dict(token=broke), 402),
                ("unverified", dict(token=unverified), 428),
            ]
            for label, kwargs, expected in cases:
                with self.subTest(label):
                    self.assertEqual(s.call("POST", "/api/sessions", {"message": "pop"}, **kwargs)[0], expected)

    def test_sessions_modify_and_credits(self):
        with Server() as s:
            token = s.demo_token()
            status, reply = s.call("POST", "/api/sessions", {"message": "pop song in G major"}, token=token)
            self.assertEqual(status, 200)
            self.assertTrue(reply["success"])
            self.assertEqual(reply["newCreditBalance"], 49)
            self.assertEqual(reply["chords"][0]["name"], "G")
            assert_bank_consistent(self, reply["chords"])
            sid = reply["id"]
            # The request log keeps the answer as the client received it.
            logged = [r for r in s.services.requests if r["path"] == "/api/sessions"]
            self.assertEqual(json.loads(logged[-1]["reply"]["body"]), reply)
            self.assertEqual(logged[-1]["reply"]["status"], 200)

            def modify(message):
                status, r = s.call("POST", f"/api/sessions/{sid}", {"message": message}, token=token)
                self.assertEqual(status, 200)
                self.assertEqual(r["id"], sid)
                assert_bank_consistent(self, r["chords"])
                return [c["name"] for c in r["chords"]], [c["notes"] for c in r["chords"]]

            names, _ = modify("make these chords more complex")
            self.assertEqual(names[0], "Gmaj7")
            names, _ = modify("more complex please")
            self.assertEqual(names[0], "Gmaj9")
            names, _ = modify("simpler")
            self.assertEqual(names[0], "Gmaj7")
            names, notes = modify("change the key to Cm")
            self.assertEqual(names[0], "Cm7")
            voiced_names, voiced_notes = modify("change the voicings")
            self.assertEqual(voiced_names, names)
            self.assertNotEqual(voiced_notes, notes)
            self.assertEqual(s.services.accounts["demo@vexlo.test"]["credits"], 44)

            # Someone else's or an unknown session is not found.
            self.assertEqual(s.call("POST", "/api/sessions/nope", {"message": "x"}, token=token)[0], 404)
            other = s.services.accounts["broke@vexlo.test"]["token"]
            self.assertEqual(s.call("POST", f"/api/sessions/{sid}", {"message": "x"}, token=other)[0], 404)

    def test_seeded_session_starts_from_the_given_chords(self):
        with Server() as s:
            seed = {"name": "Pack - Bank", "chords": [
                {"name": "Am7", "notes": [45, 55, 60, 64]},
                {"name": "D9", "notes": [50, 54, 57, 60, 64]},
                {"name": "Gmaj7", "notes": [43, 54, 59, 62]},
                {"name": "weird", "notes": [40, 41, 42]},
            ]}
            token = s.demo_token()
            status, reply = s.call("POST", "/api/sessions", {"message": "keep going", "existingBank": seed}, token=token)
            self.assertEqual(status, 200)
            self.assertEqual(reply["chords"], seed["chords"])

            status, reply = s.call("POST", "/api/sessions", {"message": "change the key to Bm", "existingBank": seed},
                                   token=token)
            self.assertEqual([c["name"] for c in reply["chords"]][:3], ["Bm7", "E9", "Amaj7"])
            self.assertEqual(reply["chords"][3]["notes"], [42, 43, 44])

            status, reply = s.call("POST", "/api/sessions", {"message": "more complex", "existingBank": seed},
                                   token=token)
            self.assertEqual([c["name"] for c in reply["chords"]][:3], ["Am9", "D13", "Gmaj9"])
            assert_bank_consistent(self, reply["chords"][:3])

    def test_packs_and_report(self):
        with Server() as s:
            token = s.demo_token()
            status, reply = s.call("GET", "/api/packs", token=token)
            self.assertEqual(status, 200)
            self.assertEqual(len(reply["packs"]), len(si.PACK_PLAN))
            for pack in reply["packs"]:
                self.assertEqual(list(pack), ["packId", "name", "artist", "artist_url", "chord_banks"])
                for bank in pack["chord_banks"]:
                    assert_bank_consistent(self, bank["chords"])
            status, reply = s.call("GET", "/api/packs?id-only=1", token=token)
            self.assertEqual(reply["packs"][0], {"packId": si.PACK_PLAN[0][0]})

            report = {k: 0 for k in ["pluginHostDesc", "chordTriggerCount", "chordTriggerDeltaCount",
                                     "operatingSystemType", "operatingSystemName", "userLanguage", "userRegion",
                                     "vexloLanguage", "historySize", "vexloPluginVersion"]}
            status, reply = s.call("POST", "/api/telemetry", report, token=token)
            self.assertEqual((status, reply), (200, {"user": {"username": "demo", "aiChordsCredits": 50},
                                                     "latestVersion": "1.4.2"}))
            del report["historySize"]
            self.assertEqual(s.call("POST", "/api/telemetry", report, token=token)[0], 400)


if __name__ == "__main__":
    unittest.main()
