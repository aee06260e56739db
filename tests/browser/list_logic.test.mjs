// The file list's rules without a browser: the view in the address, the orders, the selection.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { orderFiles, repeatedNames } from '../../web/assets/file_order.js';
import { Selection } from '../../web/assets/selection.js';
import { parseViewAddress, viewAddress } from '../../web/assets/view_address.js';

test('a view survives the address, whatever its folder and filter hold', () => {
    const views = [
        { folder: '', sort: 'date-desc', filter: '' },
        { folder: 'Trip photos', sort: 'date-desc', filter: '' },
        { folder: '', sort: 'size-asc', filter: 'a&q=b #c+d%e' },
        { folder: 'x', sort: 'name-desc', filter: 'été 日本' },
    ];
    for (const view of views) assert.deepEqual(parseViewAddress(viewAddress(view)), view);
    // Links to folders made before the order and the filter joined the address still open them.
    assert.equal(viewAddress(views[1]), '#folder=Trip%20photos');
    assert.deepEqual(parseViewAddress('#sort=by-colour'), { folder: '', sort: 'date-desc', filter: '' });
});

const file = (name, size, date) => ({ name: `${date}_${name}`, original_name: name, size, date });
const FILES = [
    file('photo-10.jpg', 30, 5),
    file('Photo-9.jpg', 10, 6),
    file('notes.txt', 20, 4),
    file('photo-10.jpg', 30, 3),
];
const names = (files) => files.map((f) => f.name);

test('orders: names as people read numbers and letters, ties by stored name, the filter in any case', () => {
    const cases = [
        ['date-desc', '', ['6_Photo-9.jpg', '5_photo-10.jpg', '4_notes.txt', '3_photo-10.jpg']],
        ['name-asc', '', ['4_notes.txt', '6_Photo-9.jpg', '3_photo-10.jpg', '5_photo-10.jpg']],
        ['name-desc', '', ['3_photo-10.jpg', '5_photo-10.jpg', '6_Photo-9.jpg', '4_notes.txt']],
        ['size-desc', '', ['3_photo-10.jpg', '5_photo-10.jpg', '4_notes.txt', '6_Photo-9.jpg']],
        ['size-asc', 'PHOTO', ['6_Photo-9.jpg', '3_photo-10.jpg', '5_photo-10.jpg']],
        ['nonsense', ' notes ', ['4_notes.txt']],
    ];
    for (const [sort, filter, expected] of cases) {
        assert.deepEqual(names(orderFiles(FILES, sort, filter)), expected, `${sort} / ${filter}`);
    }
    assert.deepEqual(names(FILES), ['5_photo-10.jpg', '6_Photo-9.jpg', '4_notes.txt', '3_photo-10.jpg'],
        'the answer itself keeps its order');
    assert.deepEqual([...repeatedNames(FILES)], ['photo-10.jpg']);
});

test('a selection grows by ranges, toggles as a whole, and forgets what is gone', () => {
    const order = ['a', 'b', 'c', 'd', 'e'];
    const selection = new Selection();
    selection.extendTo('c', order); // No anchor yet: only the one.
    assert.deepEqual(selection.names(), ['c']);
    selection.extendTo('e', order);
    selection.toggle('a');
    selection.extendTo('b', order); // From the last one clicked, in either direction.
    assert.deepEqual(selection.names().sort(), ['a', 'b', 'c', 'd', 'e']);

    selection.toggleAll(['b', 'c']);
    assert.deepEqual(selection.names().sort(), ['a', 'd', 'e'], 'all were selected: all cleared');
    selection.toggleAll(['b', 'c', 'd']);
    assert.deepEqual(selection.names().sort(), ['a', 'b', 'c', 'd', 'e'], 'some were: all selected');

    selection.keepOnly(new Set(['a', 'e']));
    assert.deepEqual(selection.names().sort(), ['a', 'e']);
    selection.extendTo('e', order); // The anchor (b) is gone: a plain toggle.
    assert.deepEqual(selection.names(), ['a']);
});
