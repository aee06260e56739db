// Why a preview did not show: a stopped server and a vanished file say so, instead of blaming
// the file. One byte is asked for, so a large file is not fetched a second time.

export const UNREACHABLE = 'Cannot reach the server. It may have been stopped.';

/** The reason the file at `url` cannot be previewed now, or '' when the server has it. */
export async function previewProblem(url, signal) {
    let response;
    try {
        response = await fetch(url, { cache: 'no-store', headers: { Range: 'bytes=0-0' }, signal });
    } catch {
        return UNREACHABLE;
    }
    response.body?.cancel().catch(() => {});
    if (response.ok) return '';
    if (response.status === 404) return 'This file no longer exists.';
    return `The server answered ${response.status}.`;
}
