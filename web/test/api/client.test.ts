// The web-service client: headers and the token rule, the fallback after the
// health check (once per page life), failures as ApiError. The network is a
// function the test answers; nothing leaves the machine.
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, creerClientApi, type ReglagesApi } from "../../src/api";
import { langueDEssai } from "../../src/lib/i18n";

const JETON = "jeton-secret-123";

interface Appel {
  url: string;
  init: RequestInit;
}

/** A network: `repondre` answers a Response, or null for an address that cannot be reached. */
function reseau(repondre: (url: string, init: RequestInit) => Response | null) {
  const appels: Appel[] = [];
  const fetch = vi.fn(async (entree: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(entree);
    appels.push({ url, init });
    const r = repondre(url, init);
    if (r === null) throw new TypeError("fetch failed");
    return r;
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, appels };
}

const json = (corps: unknown, status = 200, statusText = "OK"): Response =>
  new Response(JSON.stringify(corps), { status, statusText, headers: { "content-type": "application/json" } });

function client(reglages: ReglagesApi, net: ReturnType<typeof reseau>, jeton: string | null = JETON) {
  const journal: string[] = [];
  const c = creerClientApi({ reglages, fetch: net.fetch, lireJeton: () => jeton, journal: (m) => journal.push(m) });
  return { c, journal };
}

const entete = (a: Appel, nom: string): string | null => new Headers(a.init.headers).get(nom);

afterEach(() => langueDEssai(null));

describe("requeteApi headers", () => {
  it("sends JSON, the bearer token over https, and lets the caller's headers win", async () => {
    const net = reseau(() => json({ ok: 1 }));
    const { c } = client({ base: "https://api.exemple.test/", secours: null }, net);
    expect(await c.requeteApi("/a", { headers: { "content-type": "text/plain", "x-essai": "1" } })).toEqual({ ok: 1 });
    const [a] = net.appels;
    expect(a?.url).toBe("https://api.exemple.test/a");
    expect(entete(a as Appel, "authorization")).toBe(`Bearer ${JETON}`);
    expect(entete(a as Appel, "content-type")).toBe("text/plain");
    expect(entete(a as Appel, "x-essai")).toBe("1");
  });

  it.each([
    ["no token stored", "https://api.exemple.test", null, undefined],
    ["plain http", "http://api.exemple.test", JETON, undefined],
    ["plain http, the caller's own credentials", "http://api.exemple.test", JETON, { authorization: "Bearer autre" }],
    ["an address that does not parse", "api.exemple.test", JETON, undefined],
  ])("sends no authorization with %s", async (_cas, base, jeton, headers) => {
    const net = reseau(() => json({}));
    const { c } = client({ base, secours: null }, net, jeton);
    await c.requeteApi("/a", headers ? { headers } : {}).catch(() => undefined);
    for (const a of net.appels) expect(entete(a, "authorization")).toBeNull();
  });

  it("asks a media address with the key encoded", async () => {
    const net = reseau(() => json({ url: "https://cdn.exemple.test/x.png" }));
    const { c } = client({ base: "https://api.exemple.test", secours: null }, net);
    expect(await c.noteMediaUrl("mistakes/a b&c.png")).toEqual({ url: "https://cdn.exemple.test/x.png" });
    expect(net.appels[0]?.url).toBe("https://api.exemple.test/flashcards/media-url?key=mistakes%2Fa%20b%26c.png");
    expect(net.appels[0]?.init.method).toBe("GET");
  });
});

describe("requeteApi failures", () => {
  it.each([
    [json({ error: "clé inconnue" }, 404, "Not Found"), "clé inconnue", 404],
    [json({ message: "autre" }, 500, "Internal Server Error"), "Internal Server Error", 500],
    [new Response("<html>", { status: 502, statusText: "Bad Gateway" }), "Bad Gateway", 502],
  ])("a failure status becomes an ApiError with the service's text", async (reponse, message, status) => {
    const net = reseau(() => reponse);
    const { c } = client({ base: "https://api.exemple.test", secours: null }, net);
    const erreur = await c.requeteApi("/a").catch((e: unknown) => e);
    expect(erreur).toBeInstanceOf(ApiError);
    expect(erreur).toMatchObject({ name: "ApiError", message, status, offline: false });
  });

  it("fails offline, translated, when no address is set, without any request", async () => {
    langueDEssai("en");
    const net = reseau(() => json({}));
    const { c } = client({ base: null, secours: null }, net);
    await expect(c.requeteApi("/a")).rejects.toMatchObject({ message: "Offline", status: null, offline: true });
    expect(net.appels).toHaveLength(0);
  });

  it("does not take the caller's cancellation for a network failure", async () => {
    const controle = new AbortController();
    controle.abort();
    const net = reseau((url) => (url.endsWith("/health") ? json({}) : null));
    const { c } = client({ base: "https://a.exemple.test", secours: "https://b.exemple.test" }, net);
    await expect(c.requeteApi("/a", { signal: controle.signal })).rejects.toBeInstanceOf(TypeError);
    expect(net.appels.map((a) => a.url)).toEqual(["https://a.exemple.test/a"]);
  });
});

describe("the fallback", () => {
  it("is taken after a healthy check, logged without the token, and kept for the page's life", async () => {
    const net = reseau((url) => (url.startsWith("https://a.") ? null : json({ de: url })));
    const { c, journal } = client({ base: "https://a.exemple.test", secours: "https://b.exemple.test" }, net);
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);

    expect(await c.requeteApi("/un")).toEqual({ de: "https://b.exemple.test/un" });
    expect(await c.requeteApi("/deux")).toEqual({ de: "https://b.exemple.test/deux" });

    expect(net.appels.map((a) => a.url)).toEqual([
      "https://a.exemple.test/un",
      "https://b.exemple.test/health",
      "https://b.exemple.test/un",
      "https://b.exemple.test/deux",
    ]);
    expect(net.appels[1]?.init).toMatchObject({ method: "GET", cache: "no-store" });
    expect(entete(net.appels[1] as Appel, "authorization")).toBeNull();
    expect(journal).toEqual(["[api] https://a.exemple.test injoignable → bascule sur https://b.exemple.test pour cette session"]);
    expect(c.adresseCourante()).toBe("https://b.exemple.test");
    const traces = JSON.stringify([journal, log.mock.calls, warn.mock.calls]);
    expect(traces).not.toContain(JETON);
    log.mockRestore();
    warn.mockRestore();
  });

  it("with both unreachable, fails once offline and never tries the fallback again", async () => {
    const net = reseau(() => null);
    const { c, journal } = client({ base: "https://a.exemple.test", secours: "https://b.exemple.test" }, net);
    for (let i = 0; i < 3; i++) {
      await expect(c.requeteApi("/a")).rejects.toMatchObject({ message: "Hors ligne", status: null, offline: true });
    }
    expect(net.appels.filter((a) => a.url.endsWith("/health"))).toHaveLength(1);
    expect(net.appels.filter((a) => a.url.startsWith("https://b.exemple.test/a"))).toHaveLength(0);
    expect(journal).toEqual([]);
  });

  it("is not taken when its health check fails, nor when it is the base itself", async () => {
    const malade = reseau((url) => (url.endsWith("/health") ? json({}, 503, "Unavailable") : null));
    const a = client({ base: "https://a.exemple.test", secours: "https://b.exemple.test" }, malade);
    await expect(a.c.requeteApi("/x")).rejects.toMatchObject({ offline: true });
    expect(a.c.adresseCourante()).toBe("https://a.exemple.test");

    const meme = reseau(() => null);
    const b = client({ base: "https://a.exemple.test", secours: "https://a.exemple.test/" }, meme);
    await expect(b.c.requeteApi("/x")).rejects.toMatchObject({ offline: true });
    expect(meme.appels.map((x) => x.url)).toEqual(["https://a.exemple.test/x"]);
  });

  it("fails offline when the fallback goes down right after its check", async () => {
    let sante = 0;
    const net = reseau((url) => {
      if (url.endsWith("/health")) return sante++ === 0 ? json({}) : null;
      return null;
    });
    const { c } = client({ base: "https://a.exemple.test", secours: "https://b.exemple.test" }, net);
    const erreur = await c.requeteApi("/x").catch((e: unknown) => e);
    expect(erreur).toMatchObject({ name: "ApiError", offline: true });
    expect(String((erreur as Error).message)).not.toContain(JETON);
  });
});
