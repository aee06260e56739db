// What the sharing page shows of a file: sizes, kinds, names and times as text.

const EXTENSION_KINDS = {
    image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif', 'apng'],
    video: ['mp4', 'webm', 'ogv', 'mov', 'm4v'],
    audio: ['mp3', 'wav', 'ogg', 'oga', 'opus', 'm4a', 'aac', 'flac', 'weba'],
    pdf: ['pdf'],
    text: ['txt', 'md', 'markdown', 'log', 'csv', 'tsv', 'json', 'jsonl', 'xml', 'yml', 'yaml',
        'toml', 'ini', 'cfg', 'conf', 'env', 'properties', 'html', 'htm', 'css', 'scss', 'js',
        'mjs', 'cjs', 'ts', 'tsx', 'jsx', 'py', 'rb', 'go', 'rs', 'java', 'kt', 'swift', 'c', 'h',
        'cc', 'cpp', 'hpp', 'cxx', 'cs', 'php', 'pl', 'lua', 'sh', 'bash', 'zsh', 'ps1', 'bat',
        'cmd', 'sql', 'srt', 'vtt', 'tex', 'rst', 'diff', 'patch', 'gitignore', 'dockerfile',
        'makefile', 'cmake', 'gradle', 'vue', 'svelte'],
    archive: ['zip', '7z', 'rar', 'tar', 'gz', 'tgz', 'bz2', 'xz', 'zst'],
};

export const KIND_ICONS = {
    image: 'i-image', video: 'i-film', audio: 'i-music', pdf: 'i-pdf', text: 'i-text',
    archive: 'i-archive', other: 'i-file',
};

const KIND_BY_EXTENSION = new Map();
for (const [kind, extensions] of Object.entries(EXTENSION_KINDS)) {
    for (const extension of extensions) KIND_BY_EXTENSION.set(extension, kind);
}

/** Size text with the server's units: 1024 steps, whole numbers bare, else two decimals. */
export function formatBytes(n) {
    if (n === -1) return 'Unlimited';
    if (!(n > 0)) return '0 Bytes';
    const units = ['Bytes', 'KB', 'MB', 'GB', 'TB'];
    let v = Number(n);
    let unit = 0;
    while (v >= 1024 && unit < 4) {
        v *= 1 / 1024;
        unit += 1;
    }
    return `${Number.isInteger(v) ? String(v) : fixed2(v)} ${units[unit]}`;
}

// Two decimals as C's printf writes them: exact ties (1.125) go to the even digit.
function fixed2(v) {
    const doubled = v * 200;
    if (Number.isInteger(doubled) && doubled % 2 === 1) {
        const floor = Math.floor(v * 100);
        const hundredths = floor % 2 === 0 ? floor : floor + 1;
        return (hundredths / 100).toFixed(2);
    }
    return v.toFixed(2);
}

/** Lower-cased text after the last dot, or '' when the only dot starts the name. */
export function extensionOf(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function fileKind(name) {
    return KIND_BY_EXTENSION.get(extensionOf(name)) ?? 'other';
}

export function plural(count, word) {
    return `${count} ${word}${count === 1 ? '' : 's'}`;
}

// Non-breaking spaces: a narrow row must not put "23" and "h left" on two lines.
export function shortDuration(seconds) {
    if (seconds < 60) return `${Math.max(0, Math.floor(seconds))}\u00a0s`;
    if (seconds < 3600) return `${Math.floor(seconds / 60)}\u00a0min`;
    if (seconds < 86400 * 2) return `${Math.floor(seconds / 3600)}\u00a0h`;
    return `${Math.floor(seconds / 86400)}\u00a0days`;
}

export function relativeDate(file) {
    const age = Date.now() / 1000 - file.date;
    if (age < 45 && age > -60) return 'just now';
    if (age >= 0 && age < 86400) return `${shortDuration(age)} ago`;
    // The server's own local time, without the seconds.
    return String(file.date_formatted ?? '').slice(0, 16);
}

export function displayName(file) {
    return file.original_name || file.name;
}

const UPLOAD_DAY = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
const UPLOAD_CLOCK = new Intl.DateTimeFormat('en-GB', {
    hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
});

/** Upload time to the second in the viewer's time zone ("15 Dec 2026 14:03:07"). */
export function uploadTime(file) {
    if (!Number.isFinite(file.date)) return '';
    const when = new Date(file.date * 1000);
    return `${UPLOAD_DAY.format(when)} ${UPLOAD_CLOCK.format(when)}`;
}
