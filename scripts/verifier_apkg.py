#!/usr/bin/env python3
"""Checks an Anki package as a reader of the format would, with the standard
library only: the zip, the schema 11 collection, the JSON of the col row,
field counts, checksums, references between tables, unique ids, and the
media map against the entries. Prints "ok" or the first problems and exits 1."""
import hashlib
import json
import re
import sqlite3
import sys
import tempfile
import zipfile

COLONNES = {
    "col": "id crt mod scm ver dty usn ls conf models decks dconf tags",
    "notes": "id guid mid mod usn tags flds sfld csum flags data",
    "cards": "id nid did ord mod usn type queue due ivl factor reps lapses left odue odid flags data",
    "revlog": "id cid usn ease ivl lastIvl factor time type",
    "graves": "usn oid type",
}
INDEX = {"ix_notes_usn", "ix_cards_usn", "ix_revlog_usn", "ix_cards_nid", "ix_cards_sched", "ix_revlog_cid", "ix_notes_csum"}


def texte_brut(html):
    html = re.sub(r'<img\b[^>]*?\ssrc\s*=\s*(?:"([^"]*)"|\'([^\']*)\'|([^\s>]+))[^>]*>', lambda m: " %s " % (m.group(1) or m.group(2) or m.group(3) or ""), html, flags=re.I)
    html = re.sub(r"<[^>]*>", "", html)
    return html.replace("&nbsp;", " ").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&").strip()


def verifier(chemin):
    problemes = []
    with zipfile.ZipFile(chemin) as z:
        noms = z.namelist()
        if z.testzip() is not None:
            return ["entrée abîmée"]
        for attendu in ("collection.anki21", "media", "meta"):
            if attendu not in noms:
                problemes.append("entrée absente : " + attendu)
        if problemes:
            return problemes
        if z.read("meta") != bytes([8, 2]):
            problemes.append("meta inattendu")
        medias = json.loads(z.read("media").decode("utf-8"))
        for entree in medias:
            if entree not in noms:
                problemes.append("média sans entrée : " + entree)
        for nom in noms:
            if nom not in ("collection.anki21", "media", "meta") and nom not in medias:
                problemes.append("entrée hors de la carte des médias : " + nom)
        with tempfile.NamedTemporaryFile(suffix=".anki21") as f:
            f.write(z.read("collection.anki21"))
            f.flush()
            db = sqlite3.connect(f.name)
            for table, colonnes in COLONNES.items():
                vues = [r[1] for r in db.execute("PRAGMA table_info(%s)" % table)]
                if vues != colonnes.split():
                    problemes.append("colonnes de %s : %s" % (table, vues))
            index = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'index'")}
            if not INDEX <= index:
                problemes.append("index absents : %s" % sorted(INDEX - index))
            cols = db.execute("SELECT ver, conf, models, decks, dconf FROM col").fetchall()
            if len(cols) != 1:
                return problemes + ["col doit avoir une ligne, pas %d" % len(cols)]
            ver, conf, models, decks, dconf = cols[0]
            if ver != 11:
                problemes.append("ver %r" % ver)
            json.loads(conf)
            json.loads(dconf)
            models = json.loads(models)
            decks = json.loads(decks)
            for cle, m in models.items():
                if str(m["id"]) != cle:
                    problemes.append("type de note mal indexé : " + cle)
            note_ids = set()
            champs_du_type = {int(k): len(m["flds"]) for k, m in models.items()}
            gabarits = {int(k): (m["type"], len(m["tmpls"])) for k, m in models.items()}
            for nid, mid, flds, sfld, csum in db.execute("SELECT id, mid, flds, sfld, csum FROM notes"):
                note_ids.add(nid)
                if mid not in champs_du_type:
                    problemes.append("note %d : type inconnu" % nid)
                    continue
                if len(flds.split("\x1f")) != champs_du_type[mid]:
                    problemes.append("note %d : %d champs" % (nid, len(flds.split("\x1f"))))
                premier = texte_brut(flds.split("\x1f")[0])
                if str(sfld) != premier:
                    problemes.append("note %d : sfld %r" % (nid, sfld))
                if csum != int(hashlib.sha1(premier.encode("utf-8")).hexdigest()[:8], 16):
                    problemes.append("note %d : csum" % nid)
            carte_ids = set()
            for cid, nid, did, ord_ in db.execute("SELECT cards.id, nid, did, ord FROM cards"):
                carte_ids.add(cid)
                if nid not in note_ids:
                    problemes.append("carte %d : note absente" % cid)
                if str(did) not in decks:
                    problemes.append("carte %d : deck absent" % cid)
                mid = db.execute("SELECT mid FROM notes WHERE id = ?", (nid,)).fetchone()
                if mid and gabarits.get(mid[0], (1, 0))[0] == 0 and not 0 <= ord_ < gabarits[mid[0]][1]:
                    problemes.append("carte %d : ord %d" % (cid, ord_))
            for rid, cid in db.execute("SELECT id, cid FROM revlog"):
                if cid not in carte_ids:
                    problemes.append("révision %d : carte absente" % rid)
            tous = list(note_ids) + list(carte_ids) + [int(k) for k in decks if k != "1"]
            if len(set(tous)) != len(tous):
                problemes.append("ids en double entre decks, notes et cartes")
            for nom in decks.values():
                parties = nom["name"].split("::")
                for i in range(1, len(parties)):
                    if not any(d["name"] == "::".join(parties[:i]) for d in decks.values()):
                        problemes.append("deck parent absent : " + "::".join(parties[:i]))
            db.close()
    return problemes


if __name__ == "__main__":
    problemes = verifier(sys.argv[1])
    if problemes:
        print("\n".join(problemes[:20]))
        sys.exit(1)
    print("ok")
