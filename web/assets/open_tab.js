// "Open in new tab" for a preview. A browser names a tab that shows an image or a PDF after the
// last segment of its address, which for a preview is always "api"; a tab made here shows the
// file under its own name instead.

const ELEMENT_OF_KIND = { image: 'img', video: 'video', audio: 'audio', pdf: 'iframe' };

/** Opens `url` (a file of `kind`) in a new tab titled `name`; false when no tab could open. */
export function openInTab(url, name, kind) {
    const tab = window.open('', '_blank');
    if (!tab) return false;
    tab.opener = null; // The file's tab has no business with this page.
    const doc = tab.document;
    doc.title = name;
    const media = doc.createElement(ELEMENT_OF_KIND[kind]);
    media.src = new URL(url, location.href).href;
    if (kind === 'video' || kind === 'audio') media.controls = true;
    if (kind === 'image') media.alt = name;
    if (kind === 'pdf') media.title = name;
    media.style.cssText = kind === 'pdf'
        ? 'width:100vw;height:100vh;border:0;display:block'
        : 'max-width:100vw;max-height:100vh;margin:auto;display:block';
    doc.body.style.cssText = 'margin:0;min-height:100vh;display:grid;place-items:center;background:#0e1116';
    doc.body.append(media);
    return true;
}
