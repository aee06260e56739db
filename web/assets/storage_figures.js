// The storage card: how much of the quota is used and free, the room that uploads still
// arriving hold, and, on this machine, discarding the unfinished ones.

import * as api from './api.js';
import { confirmAction } from './confirm_dialog.js';
import { $ } from './dom.js';
import { formatBytes, plural } from './format.js';
import { openedOnThisMachine, roomForNewUploads } from './reserved_room.js';
import { toast } from './toasts.js';

/** Shows the storage figures; answers the bytes a new upload may take, or null when they are
 *  unknown. */
export async function showStorage() {
    try {
        const figures = await api.storageFigures();
        const used = Number(figures.used) || 0;
        const total = Number(figures.total) || 0;
        const percent = Math.min(100, Math.max(0, Number(figures.percentage) || 0));
        const usedText = formatBytes(used);
        const totalText = formatBytes(total);
        $('storageUsed').textContent = usedText;
        $('storageTotal').textContent = totalText;
        const bar = $('storageBar');
        bar.setAttribute('aria-valuenow', String(Math.round(percent * 10) / 10));
        bar.setAttribute('aria-valuetext', `${usedText} of ${totalText} used`);
        bar.dataset.level = percent >= 95 ? 'full' : percent >= 80 ? 'high' : 'normal';
        // A sliver stays visible as soon as anything is stored.
        $('storageFill').style.width = `${used > 0 ? Math.max(percent, 1) : 0}%`;
        const percentText = percent > 0 && percent < 0.1 ? 'under 0.1' : String(Math.round(percent * 10) / 10);
        const available = Number(figures.available) || 0;
        $('storageDetail').textContent = `${formatBytes(available)} free · ${percentText}% used`;
        showReserved(Number(figures.reserved) || 0);
        return roomForNewUploads(figures);
    } catch {
        $('storageUsed').textContent = '—';
        $('storageFill').style.width = '0%';
        $('storageBar').setAttribute('aria-valuenow', '0');
        $('storageBar').setAttribute('aria-valuetext', 'unknown');
        $('storageDetail').textContent = 'Storage figures are not available right now.';
        showReserved(0);
        return null;
    }
}

/** Says how much room uploads still arriving hold, here or on other devices, and on this
 *  machine offers to discard the unfinished ones. */
function showReserved(reserved) {
    $('storageReserved').hidden = reserved <= 0;
    $('storageReservedText').textContent =
        reserved > 0 ? `${formatBytes(reserved)} held for uploads not finished yet` : '';
    $('discardUploadsBtn').hidden = reserved <= 0 || !openedOnThisMachine();
}

/** Ends every unfinished upload, from this device or any other, once the person agrees. */
export async function discardUnfinishedUploads() {
    const ok = await confirmAction({
        title: 'Discard unfinished uploads?',
        text: 'Every upload that has not finished, from this device or any other, is ended and ' +
            'the part already sent is deleted. Uploads still running here fail.',
        ok: 'Discard',
    });
    if (!ok) return;
    try {
        const discarded = await api.discardUnfinishedUploads();
        toast(`Discarded ${plural(discarded, 'unfinished upload')}.`);
    } catch (error) {
        toast(`Could not discard the unfinished uploads: ${error.message}`, 'error');
    }
    showStorage();
}
