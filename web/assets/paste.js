// Files pasted anywhere on the page (a screenshot, files copied in a file manager) are uploaded
// like chosen ones; in a text field a paste stays a paste of text.

function isTextField(target) {
    return target instanceof HTMLElement &&
        (target.isContentEditable || target.closest('input, textarea, select') !== null);
}

/** Hands the files of every paste outside text fields to `addFiles`. */
export function setUpPasteUpload(addFiles) {
    document.addEventListener('paste', (event) => {
        if (isTextField(event.target)) return;
        const files = [...(event.clipboardData?.files ?? [])];
        if (files.length === 0) return;
        event.preventDefault();
        addFiles(files);
    });
}
