// The page's shared PDF worker: kept while a document is open on it, ended a
// while after the last one is closed, started again by the next opening.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const faits = vi.hoisted(() => ({ workers: [] as { destroy: ReturnType<typeof vi.fn>; destroyed: boolean }[], echec: false }));

vi.mock("pdfjs-dist", () => {
  class PDFWorker {
    destroyed = false;
    destroy = vi.fn(() => {
      this.destroyed = true;
    });
    constructor() {
      faits.workers.push(this);
    }
  }
  class PDFDataRangeTransport {
    constructor(..._args: unknown[]) {}
  }
  return {
    AnnotationMode: { ENABLE: 1 },
    GlobalWorkerOptions: {},
    PDFDataRangeTransport,
    PDFWorker,
    RenderingCancelledException: class extends Error {},
    TextLayer: class {},
    getDocument: (options: { worker: unknown }) => {
      const pdf = { worker: options.worker, destroy: () => Promise.resolve() };
      return {
        promise: faits.echec ? Promise.reject(Object.assign(new Error("x"), { name: "InvalidPDFException" })) : Promise.resolve(pdf),
        destroy: () => Promise.resolve(),
      };
    },
  };
});
vi.mock("pdfjs-dist/build/pdf.worker.min.mjs?url", () => ({ default: "/pdf.worker.js" }));
vi.mock("../../../src/cours/lecteur/adresses", () => ({ noterAdresse: () => undefined }));

const { ouvrirPdf, fermerPdf, REPOS_WORKER_MS } = await import("../../../src/cours/lecteur/pdf");

// A reader answering a small whole file from a blob address.
const lecteur = async () => new Response(new Blob([new Uint8Array(100)]));
const ouvrir = () => ouvrirPdf("blob:x", lecteur);
// Lets the destroys' promises settle.
const attendre = async () => {
  for (let k = 0; k < 5; k++) await Promise.resolve();
};

describe("the page's shared PDF worker", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    faits.workers.length = 0;
    faits.echec = false;
  });
  afterEach(async () => {
    await vi.runAllTimersAsync();
    vi.useRealTimers();
  });

  it("serves every open document, and ends only a while after the last one is closed", async () => {
    const a = await ouvrir();
    const b = await ouvrir();
    expect(faits.workers).toHaveLength(1);
    fermerPdf(a);
    await attendre();
    await vi.advanceTimersByTimeAsync(REPOS_WORKER_MS * 2);
    expect(faits.workers[0]!.destroy).not.toHaveBeenCalled();
    // Closed twice: counted once, the worker still serves the other document.
    fermerPdf(a);
    await attendre();
    await vi.advanceTimersByTimeAsync(REPOS_WORKER_MS * 2);
    expect(faits.workers[0]!.destroy).not.toHaveBeenCalled();
    fermerPdf(b);
    await attendre();
    await vi.advanceTimersByTimeAsync(REPOS_WORKER_MS - 1);
    expect(faits.workers[0]!.destroy).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(faits.workers[0]!.destroy).toHaveBeenCalledTimes(1);
    // The next opening starts another.
    const c = await ouvrir();
    expect(faits.workers).toHaveLength(2);
    expect((c as unknown as { worker: unknown }).worker).toBe(faits.workers[1]);
    fermerPdf(c);
  });

  it("keeps the worker for a document opened within the delay, and after a failed opening", async () => {
    fermerPdf(await ouvrir());
    await attendre();
    await vi.advanceTimersByTimeAsync(REPOS_WORKER_MS / 2);
    const d = await ouvrir();
    await vi.advanceTimersByTimeAsync(REPOS_WORKER_MS * 2);
    expect(faits.workers).toHaveLength(1);
    expect(faits.workers[0]!.destroy).not.toHaveBeenCalled();
    // A file that fails to open gives its place back: only `d` keeps the worker.
    faits.echec = true;
    await expect(ouvrir()).rejects.toThrow();
    fermerPdf(d);
    await attendre();
    await vi.advanceTimersByTimeAsync(REPOS_WORKER_MS);
    expect(faits.workers[0]!.destroy).toHaveBeenCalledTimes(1);
  });
});
