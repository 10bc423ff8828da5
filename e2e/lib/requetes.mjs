// The database queries the end-to-end tests make beside the window, through
// the program's own commands. `programme` is read at each call, since tests
// start the program in their `before` hook.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

export function requetesSur(programme) {
  async function sql(...instructions) {
    for (const s of instructions) {
      const r = await programme().invoke('db_exec', { sql: s, params: [] });
      assert.ok(!r.err, `${s}: ${r.err}`);
    }
  }
  async function lignes(s) {
    const r = await programme().invoke('db_query', { sql: s, params: [] });
    assert.ok(!r.err, r.err);
    return r.ok;
  }
  /** Waits until the rows of a query pass `ok` (writes reach the database after the screen changed). */
  async function attendreSql(requete, ok, timeout = 10000) {
    const fin = Date.now() + timeout;
    let r;
    while (Date.now() < fin) {
      r = await lignes(requete);
      if (ok(r)) return r;
      await sleep(100);
    }
    assert.fail(`${requete}: ${JSON.stringify(r)}`);
  }
  return { sql, lignes, attendreSql };
}
