// The list's view kept in the address, so reload and back/forward keep it:
// #folder=NAME&sort=size-desc&q=text (each part left out while it has its default).

import { DEFAULT_SORT, isSortKey } from './file_order.js';

/** { folder, sort, filter } read from a location hash; anything unreadable gives the default. */
export function parseViewAddress(hash) {
    const params = new URLSearchParams(hash.replace(/^#/, ''));
    const sort = params.get('sort');
    return {
        folder: params.get('folder') ?? '',
        sort: isSortKey(sort) ? sort : DEFAULT_SORT,
        filter: params.get('q') ?? '',
    };
}

/** The hash for a view, '' for the root in the default order without a filter. */
export function viewAddress({ folder, sort, filter }) {
    const parts = [];
    if (folder) parts.push(['folder', folder]);
    if (sort !== DEFAULT_SORT) parts.push(['sort', sort]);
    if (filter) parts.push(['q', filter]);
    // encodeURIComponent rather than URLSearchParams: a space stays %20, as links to folders always had it.
    return parts.length ? `#${parts.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&')}` : '';
}
