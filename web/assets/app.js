// Caravell sharing page: lists, previews, uploads and deletes the files of the shared folder.
// This module holds the page's state and starts the page; each job is a module of its own,
// imported below.
//
// Hooks for browser tests (element id / data-testid):
//   #fileInput            file-input            hidden <input type=file multiple>; choosing files uploads them
//   #uploadBtn            upload-button         opens the file picker
//   #dropZone             dropzone              drop target (the whole window also accepts drops)
//   #uploadList           upload-list           one li[data-testid=upload-item] per file,
//                                               data-status = queued|uploading|reconnecting|
//                                               processing|done|error,
//                                               with [data-testid=upload-progress] (role=progressbar),
//                                               [data-testid=upload-message], [data-testid=upload-cancel]
//                                               while it runs and [data-testid=upload-retry] once
//                                               it failed (not when cancelled or refused here)
//   #uploadSummary        upload-summary        aria-live text with the latest upload result
//   #clearUploadsBtn      upload-clear          removes finished uploads from the list
//   #folderName           folder-name-input     new folder name
//   #createFolderBtn      create-folder-button  creates it
//   #folderList           folder-list           li[data-testid=folder-item][data-folder=NAME] with
//                                               [data-testid=folder-open] and [data-testid=folder-delete]
//   #backBtn              back-to-root          leaves a folder; #rootCrumb (root-crumb) does the same
//   #currentFolder        current-folder        name of the open folder (empty at the root)
//   #fileList             file-list             role=grid; only the rows near the screen exist:
//                                               li[data-testid=file-row][data-name=STORED NAME]
//                                               (role=row, aria-selected) with [data-testid=file-select]
//                                               (checkbox), [data-testid=file-name|file-size|file-date]
//                                               and the buttons [data-testid=file-preview|file-download|
//                                               file-delete]
//   #sortSelect           sort-select           the list's order (date-desc, name-asc, size-desc...)
//   #selectAll            select-all            selects every file the filter lets through
//   #selectionBar         selection-bar         shown while files are selected: #selectionCount
//                                               (selection-count), #downloadSelectedBtn (download-selected),
//                                               #deleteSelectedBtn (delete-selected),
//                                               #clearSelectionBtn (clear-selection)
//   #listState            list-state            data-state = loading|empty|error|missing|ready
//                                               (empty, so hidden, when ready);
//                                               #retryBtn (retry-button) in the error state
//   #zipLink              zip-download          downloads the current folder's files as one zip
//                                               (hidden while the folder has no files)
//   #deleteAllBtn         delete-all-button     deletes every file of the current folder
//   #deleteFolderBtn      delete-folder-button  deletes the open folder
//   #filterInput          filter-input          filters the file list by name
//   #storageBar           storage-bar           role=progressbar, aria-valuenow = percent used;
//                                               #storageUsed, #storageTotal, #storageDetail
//   #storageReserved      storage-reserved      shown while unfinished uploads hold room:
//                                               #storageReservedText (storage-reserved-text), and
//                                               on this machine #discardUploadsBtn (discard-uploads)
//   #uploadLimit          upload-limit          per-file limit ("effective".formatted)
//   #expiryLabel          expiry-label          expiry label filled in by the server
//   #previewDialog        preview-dialog        #previewTitle, #previewBody, #previewDownload, #previewClose
//   #confirmDialog        confirm-dialog        #confirmOk (confirm-ok), #confirmCancel (confirm-cancel)
//   #toasts               toasts                div[data-testid=toast][data-type=success|error]
//   #themeSwitch          theme-switch          cycles the colour theme (theme.js); data-choice =
//                                               auto|light|dark, <html data-theme> = light|dark
//   #addressesBtn         addresses-button      opens #addressesDialog (addresses-dialog), whose
//                                               #addressesBody (addresses-body, data-state =
//                                               loading|ready|error) lists [data-testid=address-item]
//                                               with address-qr, address-url, address-copy, and
//                                               [data-testid=addresses-note][data-kind=local|open]
//
// Every text that comes from the server is put into the page with textContent or attributes,
// never parsed as HTML.

import { setUpAddresses } from './addresses.js';
import { Changes } from './changes.js';
import { $ } from './dom.js';
import { DEFAULT_SORT } from './file_order.js';
import { FolderView } from './folder_view.js';
import { showExpiry, showUploadLimit } from './limits.js';
import { repeatWhileVisible } from './live_refresh.js';
import { openPreview, setUpPreview } from './preview.js';
import { discardUnfinishedUploads, showStorage } from './storage_figures.js';
import { setUpUploads } from './uploads.js';
import { parseViewAddress, viewAddress } from './view_address.js';

const LIVE_REFRESH_MS = 3000;

const state = {
    // The view, kept in the address too: the open folder ('' for the top), order and filter.
    folder: '',
    sort: DEFAULT_SORT,
    filter: '',
    // The open folder's contents as last loaded, and whether they did load.
    files: [],
    folders: [],
    loaded: false,
    // What the server allows: the largest file (null while unknown) and how long files stay.
    limitBytes: null,
    expirySeconds: 0,
};

const refreshList = () => folderView.refresh({ quiet: true });

const changes = new Changes({ state, refreshList, leaveFolder: () => navigate('') });

const folderView = new FolderView({
    state,
    openFolder: navigate,
    deleteFolder: (name, count, opener) => changes.deleteFolder(name, count, opener),
    previewFile: (file, opener) => openPreview(file, state.folder, opener),
    deleteFile: (file, opener) => changes.deleteFile(file, opener),
    deleteSelected: (files) => changes.deleteSelected(files),
    reloadLimits: loadLimits,
    showStorage,
});

async function loadLimits() {
    state.limitBytes = await showUploadLimit();
}

// ---------------------------------------------------------------------------------------------
// Navigation: the open folder, the order and the filter live in the address, so that reload
// and back/forward keep them.

/** Opens `folder` ('' for the top) in the same order, as a new history entry. */
function navigate(folder) {
    history.pushState(null, '', viewAddress({ folder, sort: state.sort, filter: '' }) || location.pathname + location.search);
    onRoute(true);
}

/** Puts the current order and filter into the address without a new history entry. */
function rememberView() {
    history.replaceState(null, '', viewAddress(state) || location.pathname + location.search);
}

function showOrderAndFilter({ sort, filter }) {
    state.sort = sort;
    state.filter = filter;
    $('sortSelect').value = sort;
    $('filterInput').value = filter;
}

function onRoute(moveFocus = true) {
    const view = parseViewAddress(location.hash);
    state.folder = view.folder;
    showOrderAndFilter(view);
    const inFolder = state.folder !== '';
    document.querySelector('.files-card').classList.toggle('in-folder', inFolder);
    $('backBtn').hidden = !inFolder;
    $('folderCrumb').hidden = !inFolder;
    $('currentFolder').textContent = state.folder;
    $('foldersArea').hidden = inFolder;
    $('deleteFolderBtn').hidden = !inFolder;
    $('uploadTarget').textContent = inFolder ? `to folder “${state.folder}”` : 'to All files';
    $('dropTarget').textContent = inFolder ? `to “${state.folder}”` : '';
    if (moveFocus) $('filesHeading').focus();
    folderView.refresh();
}

// Going back fires both hashchange and popstate; only a real change of folder reloads, another
// order or filter only shows the same files anew.
function onAddressChange() {
    const view = parseViewAddress(location.hash);
    if (view.folder !== state.folder) {
        onRoute(true);
    } else if (view.sort !== state.sort || view.filter !== state.filter) {
        showOrderAndFilter(view);
        if (state.loaded) folderView.showFiles();
    }
}

// ---------------------------------------------------------------------------------------------
// Start

function start() {
    state.expirySeconds = showExpiry();
    setUpUploads({ state, measureRoom: showStorage, refreshList });
    setUpPreview();
    setUpAddresses();

    $('newFolderForm').addEventListener('submit', (event) => {
        event.preventDefault();
        changes.createFolder();
    });
    $('deleteAllBtn').addEventListener('click', () => changes.deleteAll());
    $('discardUploadsBtn').addEventListener('click', discardUnfinishedUploads);
    $('deleteFolderBtn').addEventListener('click', (event) => {
        const folder = state.folders.find((f) => f.name === state.folder);
        changes.deleteFolder(state.folder, Number(folder?.file_count) || state.files.length, event.currentTarget);
    });
    $('refreshBtn').addEventListener('click', () => {
        loadLimits();
        folderView.refresh({ quiet: state.loaded });
    });
    $('backBtn').addEventListener('click', () => navigate(''));
    $('rootCrumb').addEventListener('click', (event) => {
        event.preventDefault();
        navigate('');
    });
    $('filterInput').addEventListener('input', (event) => {
        state.filter = event.target.value;
        rememberView();
        if (state.loaded) folderView.showFiles();
    });
    $('sortSelect').addEventListener('change', (event) => {
        state.sort = event.target.value;
        rememberView();
        if (state.loaded) folderView.showFiles();
    });
    window.addEventListener('hashchange', onAddressChange);
    window.addEventListener('popstate', onAddressChange);
    repeatWhileVisible(LIVE_REFRESH_MS, () => folderView.liveRefresh());

    loadLimits();
    onRoute(false);
}

start();
