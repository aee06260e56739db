// The sharing page over a folder of 10,000 files: shown quickly, sorted and filtered quickly,
// the order and filter kept in the address, and one Tab stop for the whole list.
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './harness.mjs';
import { focusReturnsTo, focusedRow, listTest, renderedRows, storeFile } from './list_fixture.mjs';

const FILE_COUNT = 10000;
const FIRST_SECONDS = 1700000000;
// Whatever is asked for here is felt by a user: a list that takes longer than this to appear
// or to reorder reads as a page that hangs. The best of a few runs keeps a busy machine's
// stalls out of the measure.
const LIST_BOUND_MS = 300;
const RUNS = 3;


/// file-1.txt ... file-10000.txt, each a second newer than the one before, and one large file
/// older than all of them; a folder "Other" with one file.
function fillBigFolder(store) {
    storeFile(store, { seconds: FIRST_SECONDS - 1, name: 'huge.bin', bytes: Buffer.alloc(5000) });
    for (let n = 1; n <= FILE_COUNT; ++n) {
        storeFile(store, { seconds: FIRST_SECONDS + n, name: `file-${n}.txt`, bytes: 'x'.repeat(n % 1000) });
    }
    storeFile(path.join(store, 'Other'), { seconds: FIRST_SECONDS, name: 'inside.txt' });
}

/// Milliseconds from the parsed list answer to its rows painted, for the last load of the page.
function answerToRowsMs(page) {
    return page.evaluate(() => {
        const [answer] = performance.getEntriesByName('file-list-answer');
        const [shown] = performance.getEntriesByName('file-list-shown');
        return shown.startTime - answer.startTime;
    });
}

/// Milliseconds from setting `selector` to `value` (as the user would, with its event) to the
/// next painted frame.
function changeToPaintMs(page, selector, value, eventName) {
    return page.evaluate(async ([sel, text, type]) => {
        const node = document.querySelector(sel);
        const start = performance.now();
        node.value = text;
        node.dispatchEvent(new Event(type, { bubbles: true }));
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return performance.now() - start;
    }, [selector, value, eventName]);
}

async function bestOf(runs, measure) {
    const times = [];
    for (let run = 0; run < runs; ++run) times.push(await measure());
    return Math.min(...times);
}

async function firstNames(page, count) {
    return (await renderedRows(page)).slice(0, count).map((row) => row.name);
}

listTest('10,000 files appear, sort and filter within the bound, drawing only what is on screen',
    { fill: fillBigFolder },
    async ({ page, problems }) => {
        await page.waitForSelector('[data-testid=file-row]');
        assert.equal(await page.textContent('#fileCount'), `${FILE_COUNT + 1} files · 4.77 MB`);
        assert.deepEqual(await firstNames(page, 3), ['file-10000.txt', 'file-9999.txt', 'file-9998.txt'],
            'newest first by default');
        const rendered = (await renderedRows(page)).length;
        assert.ok(rendered > 5 && rendered < 100, `${rendered} rows in the page`);
        assert.equal(await page.getAttribute('#fileList', 'aria-rowcount'), String(FILE_COUNT + 1));

        const loadMs = await bestOf(RUNS, async () => {
            await page.reload();
            await page.waitForFunction(() => performance.getEntriesByName('file-list-shown').length > 0);
            return answerToRowsMs(page);
        });
        assert.ok(loadMs < LIST_BOUND_MS, `the rows took ${loadMs} ms after the answer`);

        const orders = [
            ['name-asc', ['file-1.txt', 'file-2.txt', 'file-3.txt']],
            ['size-desc', ['huge.bin', 'file-999.txt', 'file-1999.txt']],
            ['date-asc', ['huge.bin', 'file-1.txt', 'file-2.txt']],
            ['name-desc', ['huge.bin', 'file-10000.txt', 'file-9999.txt']],
        ];
        for (const [sort, expected] of orders) {
            const sortMs = await bestOf(RUNS, async () => {
                await changeToPaintMs(page, '#sortSelect', 'date-desc', 'change');
                return changeToPaintMs(page, '#sortSelect', sort, 'change');
            });
            assert.ok(sortMs < LIST_BOUND_MS, `sorting by ${sort} took ${sortMs} ms`);
            assert.deepEqual(await firstNames(page, 3), expected, sort);
        }

        const filterMs = await bestOf(RUNS, async () => {
            await changeToPaintMs(page, '#filterInput', '', 'input');
            return changeToPaintMs(page, '#filterInput', 'FILE-99', 'input');
        });
        assert.ok(filterMs < LIST_BOUND_MS, `filtering took ${filterMs} ms`);
        // file-99, file-990 to 999 and file-9900 to 9999, whatever the case typed.
        assert.equal(await page.textContent('#fileCount'), `111 of ${FILE_COUNT + 1} files`);
        assert.deepEqual(problems, []);
    });

listTest('the order and the filter stay in the address through a reload and back and forward',
    { fill: fillBigFolder },
    async ({ page, problems }) => {
        await page.selectOption('#sortSelect', 'name-asc');
        await page.fill('#filterInput', 'file-99');
        assert.equal(new URL(page.url()).hash, '#sort=name-asc&q=file-99');
        const historyLength = await page.evaluate(() => history.length);

        await page.reload();
        await page.waitForSelector('[data-testid=file-row]');
        assert.equal(await page.inputValue('#sortSelect'), 'name-asc');
        assert.equal(await page.inputValue('#filterInput'), 'file-99');
        assert.deepEqual(await firstNames(page, 3), ['file-99.txt', 'file-990.txt', 'file-991.txt']);

        // A folder opened keeps the order and starts without a filter; going back restores both.
        await page.click('[data-testid=folder-item][data-folder=Other] [data-testid=folder-open]');
        await page.waitForFunction(() => document.getElementById('currentFolder').textContent === 'Other');
        assert.equal(new URL(page.url()).hash, '#folder=Other&sort=name-asc');
        assert.equal(await page.inputValue('#filterInput'), '');
        await page.waitForSelector('[data-testid=file-row][data-name$="_inside.txt"]');
        assert.equal(await page.evaluate(() => history.length), historyLength + 1,
            'typing and sorting added no history entries; opening the folder added one');

        await page.goBack();
        await page.waitForFunction(() => document.getElementById('currentFolder').textContent === '');
        await page.waitForSelector('[data-testid=file-row][data-name$="_file-99.txt"]');
        assert.equal(await page.inputValue('#sortSelect'), 'name-asc');
        assert.equal(await page.inputValue('#filterInput'), 'file-99');
        assert.deepEqual(await firstNames(page, 3), ['file-99.txt', 'file-990.txt', 'file-991.txt']);

        await page.goForward();
        await page.waitForFunction(() => document.getElementById('currentFolder').textContent === 'Other');
        assert.equal(await page.inputValue('#sortSelect'), 'name-asc');

        // An order the page does not know falls back to newest first.
        await page.goto(page.url().replace(/#.*$/, '#sort=colour&q=file-1000'));
        await page.waitForSelector('[data-testid=file-row]');
        assert.equal(await page.inputValue('#sortSelect'), 'date-desc');
        assert.deepEqual(await firstNames(page, 2), ['file-10000.txt', 'file-1000.txt']);
        assert.deepEqual(problems, []);
    });

listTest('the list is one Tab stop, and the keys move, preview, select and delete within it',
    { fill: fillBigFolder },
    async ({ page, problems }) => {
        await page.waitForSelector('[data-testid=file-row]');
        const stored = (name) => `${name === 'huge.bin' ? FIRST_SECONDS - 1 : FIRST_SECONDS + Number(/\d+/.exec(name)[0])}_${name}`;

        await page.focus('#filterInput');
        let tabs = 0;
        while (!(await page.evaluate(() => document.getElementById('fileList').contains(document.activeElement)))) {
            assert.ok(++tabs < 30, 'Tab from the filter reaches the list');
            await page.keyboard.press('Tab');
        }
        assert.equal(await focusedRow(page), stored('file-10000.txt'), 'the first row takes the focus');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.getElementById('fileList').contains(document.activeElement)),
            false, 'the next Tab leaves the list');
        await page.keyboard.press('Shift+Tab');
        assert.equal(await focusedRow(page), stored('file-10000.txt'));

        const moves = [
            ['ArrowDown', 'file-9999.txt'],
            ['ArrowDown', 'file-9998.txt'],
            ['ArrowUp', 'file-9999.txt'],
            ['End', 'huge.bin'],
            ['ArrowUp', 'file-1.txt'],
            ['Home', 'file-10000.txt'],
        ];
        for (const [key, name] of moves) {
            await page.keyboard.press(key);
            assert.equal(await focusedRow(page), stored(name), `${key} moves to ${name}`);
        }
        await page.keyboard.press('PageDown');
        const pagedTo = await page.evaluate(() => Number(document.activeElement.getAttribute('aria-rowindex')));
        assert.ok(pagedTo > 5, `PageDown moves a screenful (row ${pagedTo})`);
        await page.keyboard.press('End');
        assert.ok(await page.evaluate(() => window.scrollY > 100000), 'the page scrolled to the end');
        const rendered = (await renderedRows(page)).length;
        assert.ok(rendered < 100, `${rendered} rows in the page at the end of the list`);
        await page.keyboard.press('Home');

        // Right walks through the row's controls, Left back to the row.
        const focusedTestId = () => page.evaluate(() => document.activeElement.dataset.testid);
        for (const testId of ['file-select', 'file-name', 'file-preview', 'file-download', 'file-delete', 'file-delete']) {
            await page.keyboard.press('ArrowRight');
            assert.equal(await focusedTestId(), testId);
        }
        for (let step = 0; step < 5; ++step) await page.keyboard.press('ArrowLeft');
        assert.equal(await focusedRow(page), stored('file-10000.txt'));

        // Space selects the row, Enter previews it, Delete asks about it.
        await page.keyboard.press('Space');
        assert.equal(await page.textContent('#selectionCount'), '1 file selected');
        assert.equal((await renderedRows(page))[0].selected, true);
        await page.keyboard.press('Enter');
        await page.waitForSelector('#previewDialog[open]');
        assert.equal(await page.textContent('#previewTitle'), 'file-10000.txt');
        await page.keyboard.press('Escape');
        await focusReturnsTo(page, stored('file-10000.txt'));
        await page.keyboard.press('Delete');
        await page.waitForSelector('#confirmDialog[open]');
        assert.equal(await page.textContent('#confirmTitle'), 'Delete “file-10000.txt”?');
        await page.keyboard.press('Escape');
        await focusReturnsTo(page, stored('file-10000.txt'));
        assert.deepEqual(problems, []);
    });

listTest('a big folder fits the width of a desktop and of a phone and keeps its rows apart',
    { fill: fillBigFolder },
    async ({ page, problems }) => {
        await page.waitForSelector('[data-testid=file-row]');
        await page.locator('[data-testid=file-row]').nth(1).locator('[data-testid=file-select]').click();
        await page.mouse.move(0, 0);
        for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
            await page.setViewportSize(viewport);
            await page.evaluate(() => {
                document.getElementById('filesSubhead').scrollIntoView();
                window.scrollBy(0, -24);
            });
            // The rows are placed again on the next frame after a resize or a scroll.
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
            const layout = await page.evaluate(() => {
                const rows = [...document.querySelectorAll('[data-testid=file-row]')]
                    .map((row) => row.getBoundingClientRect())
                    .sort((a, b) => a.top - b.top);
                return {
                    overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
                    overlaps: rows.slice(1).filter((box, i) => box.top < rows[i].bottom - 0.5).length,
                    // Every row's content fits its fixed height.
                    clipped: [...document.querySelectorAll('[data-testid=file-row] > *')]
                        .filter((cell) => cell.scrollHeight > cell.parentElement.clientHeight).length,
                    belowTheFold: rows.at(-1).top > window.innerHeight,
                };
            });
            assert.deepEqual(layout, { overflow: 0, overlaps: 0, clipped: 0, belowTheFold: true }, `at ${viewport.width} px`);
            await page.screenshot({ path: path.join(screenshotDir(), `big-folder-${viewport.width}.png`) });
        }
        assert.deepEqual(problems, []);
    });
