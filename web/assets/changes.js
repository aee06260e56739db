// Changes to the store from the page: a new folder, and deleting a folder, a file, the selected
// files or all files of a folder, each deletion after a confirmation. A toast tells how each
// went, a refusal in the server's own words.

import * as api from './api.js';
import { confirmAction } from './confirm_dialog.js';
import { $ } from './dom.js';
import { displayName, plural } from './format.js';
import { toast } from './toasts.js';

export class Changes {
    #page;

    /**
     * `page` = { state: the page's state (its open folder and files are read), refreshList():
     * shows the list again after a change, leaveFolder(): opens the top after the open folder
     * went }.
     */
    constructor(page) {
        this.#page = page;
    }

    /** Creates the folder named in the new-folder form. */
    async createFolder() {
        const input = $('folderName');
        const button = $('createFolderBtn');
        button.disabled = true;
        try {
            const answer = await api.createFolder(input.value);
            toast(`Folder “${answer.folder_name}” created`);
            input.value = '';
            this.#page.refreshList();
        } catch (error) {
            toast(error.message, 'error');
            if (error.fromServer) input.focus(); // A refused name, to be mended.
        } finally {
            button.disabled = false;
        }
    }

    /** Deletes the folder `name` holding `count` files; `opener` is the button that asked. */
    async deleteFolder(name, count, opener) {
        const ok = await confirmAction({
            title: `Delete folder “${name}”?`,
            text: count > 0
                ? `The folder and the ${plural(count, 'file')} in it will be deleted. This cannot be undone.`
                : 'The empty folder will be deleted.',
            ok: 'Delete folder',
        });
        if (!ok) return;
        if (opener) opener.disabled = true;
        let deletedOpenFolder = false;
        try {
            await api.deleteFolder(name);
            toast(`Folder “${name}” deleted`);
            deletedOpenFolder = this.#page.state.folder === name;
        } catch (error) {
            toast(error.message, 'error');
        }
        if (opener) opener.disabled = false;
        if (deletedOpenFolder) this.#page.leaveFolder();
        else this.#page.refreshList();
    }

    async deleteFile(file, opener) {
        const name = displayName(file);
        const ok = await confirmAction({
            title: `Delete “${name}”?`,
            text: 'The file will be removed from the shared folder. This cannot be undone.',
        });
        if (!ok) return;
        if (opener) opener.disabled = true;
        try {
            await api.deleteFile(file, this.#page.state.folder);
            toast(`“${name}” deleted`);
        } catch (error) {
            toast(error.message, 'error');
        }
        this.#page.refreshList();
    }

    async deleteSelected(files) {
        const ok = await confirmAction({
            title: `Delete ${plural(files.length, 'file')}?`,
            text: 'The selected files will be removed from the shared folder. This cannot be undone.',
        });
        if (!ok) return;
        let failed = 0;
        for (const file of files) {
            try {
                await api.deleteFile(file, this.#page.state.folder);
            } catch {
                failed += 1;
            }
        }
        // The files that could not be deleted stay selected, ready for another try.
        if (failed === 0) toast(`${plural(files.length, 'file')} deleted`);
        else toast(`${files.length - failed} of ${plural(files.length, 'file')} deleted; ${failed} could not be deleted`, 'error');
        this.#page.refreshList();
    }

    /** Deletes every file of the open folder; at the top, the files outside the folders. */
    async deleteAll() {
        const { folder, files } = this.#page.state;
        const ok = await confirmAction({
            title: `Delete all ${plural(files.length, 'file')}?`,
            text: folder
                ? `Every file in the folder “${folder}” will be deleted. This cannot be undone.`
                : 'Every file outside the folders will be deleted; files inside folders are kept. This cannot be undone.',
            ok: 'Delete all',
        });
        if (!ok) return;
        try {
            const answer = await api.deleteAllFiles(folder);
            toast(`${plural(Number(answer.deleted) || 0, 'file')} deleted`);
            const failed = Array.isArray(answer.errors) ? answer.errors : [];
            if (failed.length) toast(`Could not delete: ${failed.join(', ')}`, 'error');
        } catch (error) {
            toast(error.message, 'error');
        }
        this.#page.refreshList();
    }
}
