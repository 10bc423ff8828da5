// The failure of a facade operation or of a web-service request. Screens
// show its message as it is (already translated); `offline` tells a service
// that could not be reached from one that answered with a failure.

export class ApiError extends Error {
  /** The response's status code, or null when there was no response. */
  readonly status: number | null;
  /** True when the web service could not be reached at all. */
  readonly offline: boolean;

  constructor(message: string, options: { status?: number | null; offline?: boolean } = {}) {
    super(message);
    this.name = "ApiError";
    this.status = options.status ?? null;
    this.offline = options.offline ?? false;
  }
}
