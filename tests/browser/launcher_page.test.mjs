// The launcher page in Chromium against the real binary: status, commands, settings, log, toasts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
    launchBrowser,
    pickSharingPort,
    screenshotDir,
    startCaravell,
    waitFor,
} from './harness.mjs';

const TEST_TIMEOUT_MS = 90000;
const UI_TIMEOUT_MS = 10000;
const TIMESTAMP = /^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]$/;
const READY_LINE = 'Caravell Launcher ready. Click Start to run the server.';
const FIELD_IDS = ['storageLimit', 'expirationHours', 'maxUpload', 'bindHost', 'port'];
const STOPPED_BUTTONS = { startBtn: true, stopBtn: false, restartBtn: false, openBtn: false };
const RUNNING_BUTTONS = { startBtn: false, stopBtn: true, restartBtn: true, openBtn: true };

let browser;

before(async () => {
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
});

/// A test with its own launcher process (started with `options`, see startCaravell) and a page
/// on it; both end whatever happens. `body` gets { caravell, page, consoleErrors, port }, where
/// `port` is a free sharing port that the test may use.
function launcherTest(name, options, body) {
    test(name, { timeout: TEST_TIMEOUT_MS }, async () => {
        const port = await pickSharingPort();
        const settings = typeof options === 'function' ? options(port) : options;
        const caravell = await startCaravell(settings);
        const page = await browser.context.newPage();
        page.setDefaultTimeout(UI_TIMEOUT_MS);
        const consoleErrors = [];
        page.on('console', (message) => {
            if (message.type() === 'error') {
                consoleErrors.push(message.text());
            }
        });
        // Every text the toast shows, so that a toast gone by the time we look is still seen.
        await page.addInitScript(() => {
            window.toastHistory = [];
            document.addEventListener('DOMContentLoaded', () => {
                const message = document.getElementById('toastMessage');
                new MutationObserver(() => window.toastHistory.push(message.textContent))
                    .observe(message, { childList: true, characterData: true, subtree: true });
            });
        });
        try {
            await body({ caravell, page, consoleErrors, port });
        } finally {
            await page.close().catch(() => {});
            await caravell.stop();
        }
    });
}

function buttonStates(page) {
    return page.evaluate(() => Object.fromEntries(
        ['startBtn', 'stopBtn', 'restartBtn', 'openBtn'].map((id) => [
            id, !document.getElementById(id).disabled,
        ])));
}

function fieldValues(page) {
    return page.evaluate((ids) => Object.fromEntries(
        ids.map((id) => [id, document.getElementById(id).value])), FIELD_IDS);
}

async function expectStopped(page) {
    await page.waitForFunction(() =>
        document.getElementById('statusText').className === 'status-text stopped');
    assert.equal(await page.textContent('#statusText'), 'STOPPED');
    assert.equal(await page.getAttribute('#statusDot', 'class'), 'status-dot stopped');
    assert.equal(await page.textContent('#serverUrl'), '-');
    assert.equal(await page.getAttribute('#serverUrl', 'href'), '#');
    assert.deepEqual(await buttonStates(page), STOPPED_BUTTONS);
}

async function expectRunning(page, url) {
    await page.waitForFunction(() =>
        document.getElementById('statusText').className === 'status-text running');
    assert.equal(await page.textContent('#statusText'), 'RUNNING');
    assert.equal(await page.getAttribute('#statusDot', 'class'), 'status-dot running');
    assert.equal(await page.textContent('#serverUrl'), url);
    assert.equal(await page.getAttribute('#serverUrl', 'href'), url);
    assert.equal(await page.getAttribute('#serverUrl', 'target'), '_blank');
    assert.deepEqual(await buttonStates(page), RUNNING_BUTTONS);
}

/// Waits for the toast to show `text` (a string, or a RegExp source prefixed by "re:") and
/// answers its look ("success" or "error"). One check in the page: an earlier toast's timer may
/// hide this one soon after.
async function expectToast(page, text) {
    await page.waitForFunction((expected) => {
        const toast = document.getElementById('toast');
        const message = document.getElementById('toastMessage').textContent;
        const matches = expected.startsWith('re:')
            ? new RegExp(expected.slice(3)).test(message) : message === expected;
        return matches && toast.classList.contains('show') &&
            getComputedStyle(toast).visibility === 'visible';
    }, text);
    const classes = (await page.getAttribute('#toast', 'class')).split(/\s+/);
    const look = classes.includes('success') ? 'success' : classes.includes('error') ? 'error' : '';
    assert.equal(await page.textContent('#toastBadge'), look === 'success' ? '✓' : '✕', text);
    return look;
}

function logEntries(page) {
    return page.$$eval('#logContent .log-entry', (entries) => entries.map((entry) => ({
        text: entry.textContent,
        stamps: [...entry.querySelectorAll('.timestamp')].map((stamp) => stamp.textContent),
        elements: [...entry.querySelectorAll('*')].map((element) =>
            element.tagName.toLowerCase() + '.' + element.className),
    })));
}

function waitForLogLine(page, predicate, what) {
    return waitFor(async () => (await logEntries(page)).find((entry) => predicate(entry.text)),
        { timeoutMs: UI_TIMEOUT_MS, what: `log line ${what}` });
}

async function screenshot(page, name) {
    const dir = screenshotDir();
    for (const [width, height] of [[1280, 900], [390, 844]]) {
        await page.setViewportSize({ width, height });
        await page.waitForTimeout(150);
        const file = path.join(dir, `launcher-${name}-${width}.png`);
        await page.screenshot({ path: file, fullPage: true });
    }
    await page.setViewportSize({ width: 1280, height: 900 });
}

launcherTest('shows its initial state until the launcher answers', {},
    async ({ caravell, page }) => {
        // Hold every API answer back so that the page's own initial state stays visible.
        const held = [];
        let release;
        const released = new Promise((resolve) => { release = resolve; });
        await page.route('**/api/**', async (route) => {
            held.push(new URL(route.request().url()).pathname);
            await released;
            await route.continue();
        });
        await page.goto(caravell.launcherUrl);
        await waitFor(() => held.length >= 3, { what: 'config, status and logs requests' });
        assert.deepEqual(held.slice().sort(), ['/api/config', '/api/logs', '/api/status']);

        assert.equal(await page.title(), 'Caravell Launcher');
        assert.equal(await page.getAttribute('html', 'lang'), 'en');
        assert.equal(await page.textContent('#statusText'), 'STOPPED');
        assert.equal(await page.getAttribute('#statusText', 'class'), 'status-text stopped');
        assert.equal(await page.textContent('#serverUrl'), '-');
        assert.equal(await page.getAttribute('#serverUrl', 'href'), '#');
        assert.deepEqual(await buttonStates(page), STOPPED_BUTTONS);
        assert.deepEqual(await fieldValues(page), {
            storageLimit: '10', expirationHours: '0', maxUpload: '-1', bindHost: '127.0.0.1',
            port: '8080',
        });
        const initialLog = (await logEntries(page)).map((entry) => entry.text);
        assert.deepEqual(initialLog, ['Waiting for logs...']);
        assert.equal(await page.isVisible('#toast'), false);

        release();
        await page.unrouteAll({ behavior: 'wait' });
        await waitForLogLine(page, (text) => text === READY_LINE, 'ready');
        const [ready] = await logEntries(page);
        assert.deepEqual(ready.stamps, [], 'the ready line has no timestamp');
        await expectStopped(page);
        // The banner's URL is opened in the default browser shortly after start.
        await waitFor(() => caravell.openedUrls().includes(caravell.launcherUrl),
            { what: 'the launcher URL to be opened' });
    });

launcherTest('Start runs the sharing server and the page follows it',
    (port) => ({ config: { port } }),
    async ({ caravell, page, port }) => {
        const starts = [];
        page.on('request', (request) => {
            if (request.method() === 'POST' && request.url().endsWith('/api/start')) {
                starts.push(request.postData());
            }
        });
        await page.goto(caravell.launcherUrl);
        await expectStopped(page);
        await waitForLogLine(page, (text) => text === READY_LINE, 'ready');
        await screenshot(page, 'stopped');

        // Two clicks in a row: the first disables the button, so one start is sent.
        await page.evaluate(() => {
            const button = document.getElementById('startBtn');
            button.click();
            button.click();
        });
        assert.equal(await expectToast(page, 'Server started successfully'), 'success');
        const status = await caravell.api('GET', '/api/status');
        assert.equal(status.running, true);
        assert.ok(status.port >= port && status.port < port + 50, `port ${status.port}`);
        const url = `http://127.0.0.1:${status.port}/`;
        await expectRunning(page, url);
        assert.deepEqual(starts, [null], 'one POST /api/start, without a body');

        const started = await waitForLogLine(page,
            (text) => text.endsWith(`] Server started on 127.0.0.1:${status.port}`), 'started');
        assert.equal(started.stamps.length, 1);
        assert.match(started.stamps[0], TIMESTAMP);

        // The sharing server really listens where the page points.
        const answer = await waitFor(() => fetch(url, { signal: AbortSignal.timeout(3000) }),
            { what: `an answer from ${url}` });
        assert.ok(answer.status > 0);
        await answer.body?.cancel();

        const toastsBefore = await page.evaluate(() => window.toastHistory.length);
        await page.click('#openBtn');
        await waitFor(() => caravell.openedUrls().includes(url), { what: `${url} opened` });
        await page.waitForTimeout(300);
        const toastsAfter = await page.evaluate((n) => window.toastHistory.slice(n), toastsBefore);
        assert.deepEqual(toastsAfter, [], 'a successful open shows no toast');
        await screenshot(page, 'running');
    });

launcherTest('settings load with defaults for empty values and save as read',
    (port) => ({
        config: {
            storage_limit_gb: 2.5, file_expiration_hours: 0, max_upload_bytes: 0, bind_host: '',
            port,
        },
    }),
    async ({ caravell, page, port }) => {
        const saves = [];
        page.on('request', (request) => {
            if (request.method() === 'POST' && request.url().endsWith('/api/config')) {
                saves.push({ body: request.postData(), type: request.headers()['content-type'] });
            }
        });
        await page.goto(caravell.launcherUrl);
        await page.waitForFunction(() => document.getElementById('storageLimit').value === '2.5');
        assert.deepEqual(await fieldValues(page), {
            storageLimit: '2.5', expirationHours: '0', maxUpload: '-1', bindHost: '127.0.0.1',
            port: String(port),
        }, 'a stored 0 upload limit and an empty host show their defaults');

        const cases = [
            {
                name: 'zeros and empties take the defaults, integers drop the fraction',
                fields: {
                    storageLimit: '0', expirationHours: '1.5', maxUpload: '1.9', bindHost: '',
                    port: '0',
                },
                sent: '{"storage_limit_gb":10,"file_expiration_hours":1.5,"max_upload_bytes":1,' +
                    '"bind_host":"127.0.0.1","port":8080}',
            },
            {
                name: 'values are sent as typed',
                fields: {
                    storageLimit: '0.25', expirationHours: '0', maxUpload: '1048576',
                    bindHost: '0.0.0.0', port: String(port),
                },
                sent: '{"storage_limit_gb":0.25,"file_expiration_hours":0,' +
                    `"max_upload_bytes":1048576,"bind_host":"0.0.0.0","port":${port}}`,
            },
        ];
        for (const c of cases) {
            for (const [id, value] of Object.entries(c.fields)) {
                await page.fill(`#${id}`, value);
            }
            const before = saves.length;
            // The previous case's toast may still show: wait for this save's own answer.
            const [answer] = await Promise.all([
                page.waitForResponse((r) => r.request().method() === 'POST' &&
                    r.url().endsWith('/api/config')),
                page.click('#saveBtn'),
            ]);
            await answer.finished();
            const look = await expectToast(page, 'Configuration saved successfully');
            assert.equal(look, 'success', c.name);
            assert.equal(saves.length, before + 1, c.name);
            assert.equal(saves.at(-1).body, c.sent, c.name);
            assert.match(saves.at(-1).type, /^application\/json/, c.name);
            const written = JSON.parse(fs.readFileSync(caravell.configPath, 'utf8'));
            assert.deepEqual(written, JSON.parse(c.sent), c.name);
        }
        await waitForLogLine(page, (text) => text.endsWith('] Configuration saved'), 'saved');

        // A port the launcher refuses to read gets a plain-text 400: a failed save.
        const before = fs.readFileSync(caravell.configPath, 'utf8');
        await page.fill('#port', '70000');
        await page.click('#saveBtn');
        assert.equal(await expectToast(page, 'Failed to save configuration'), 'error');
        assert.equal(fs.readFileSync(caravell.configPath, 'utf8'), before);
    });

// config.json as a folder: the launcher reads the defaults and cannot write the file.
launcherTest('refusals of the launcher show its error text',
    { prepare: (dir) => fs.mkdirSync(path.join(dir, 'config.json')) },
    async ({ caravell, page }) => {
        await page.goto(caravell.launcherUrl);
        await expectStopped(page);

        await page.click('#saveBtn');
        const look = await expectToast(page, 're:^Failed to save: .+ \\(os error \\d+\\)$');
        assert.equal(look, 'error');

        // The buttons of a stopped server are disabled; a stale page could still send them.
        const cases = [
            ['stopBtn', 'Failed to stop: Server is not running'],
            ['openBtn', 'Failed to open browser: Server is not running'],
        ];
        for (const [id, text] of cases) {
            await page.evaluate((buttonId) => {
                const button = document.getElementById(buttonId);
                button.disabled = false;
                button.click();
            }, id);
            assert.equal(await expectToast(page, text), 'error', id);
        }
        const opened = caravell.openedUrls().filter((url) => url !== caravell.launcherUrl);
        assert.deepEqual(opened, [], 'nothing but the launcher was opened');

        await page.click('#aboutLink');
        assert.equal(await expectToast(page, 'Caravell v2.0 - Vantor Edition'), 'success');
        assert.equal(new URL(page.url()).hash, '', 'About does not navigate');
        await waitFor(async () => !(await page.isVisible('#toast')), { what: 'the toast to hide' });
    });

launcherTest('log lines show tags as text and only their first bracketed group as timestamp', {},
    async ({ caravell, page, port }) => {
        await page.goto(caravell.launcherUrl);
        await expectStopped(page);
        const host = '<b>x</b> & [y]';
        await page.fill('#bindHost', host);
        await page.fill('#port', String(port));
        await page.click('#saveBtn');
        await expectToast(page, 'Configuration saved successfully');
        // Such a host does not resolve: the start fails at once and the log says why.
        await page.click('#startBtn');
        assert.equal(await expectToast(page, 're:^Failed to start: Server failed to start on '),
            'error');

        const line = `Server failed to start on ${host}:${port}: `;
        const started = await waitForLogLine(page, (text) => text.includes(`] ${line}`), 'failed');
        assert.equal(started.stamps.length, 1);
        assert.match(started.stamps[0], TIMESTAMP);
        assert.deepEqual(started.elements, ['span.timestamp'], 'no element from the log text');
        assert.equal(await page.$('#logContent b'), null);

        // Every entry shows its line exactly, in the launcher's order (which may still grow).
        let lines = [];
        const shown = await waitFor(async () => {
            lines = await caravell.api('GET', '/api/logs');
            const entries = await logEntries(page);
            const texts = entries.map((entry) => entry.text);
            return JSON.stringify(texts) === JSON.stringify(lines) ? entries : null;
        }, { what: 'the page to show the launcher log' });
        assert.ok(lines.length >= 2);
        assert.deepEqual(shown[0].stamps, []);
        const stampColour = await page.$eval('#logContent .timestamp',
            (stamp) => getComputedStyle(stamp).color);
        assert.equal(stampColour, 'rgb(99, 102, 241)');
        const scrolledToEnd = await page.$eval('#logContent',
            (area) => area.scrollTop + area.clientHeight >= area.scrollHeight - 1);
        assert.ok(scrolledToEnd, 'the log area shows its end');

        await page.click('#clearBtn');
        assert.deepEqual((await logEntries(page)).map((entry) => entry.text), ['Logs cleared']);
        await waitForLogLine(page, (text) => text.includes(`] ${line}`), 'back after Clear');
    });

launcherTest('the page recovers when the launcher stops answering and when the server cycles',
    (port) => ({ config: { port } }),
    async ({ caravell, page, consoleErrors }) => {
        await page.goto(caravell.launcherUrl);
        await expectStopped(page);
        await page.click('#startBtn');
        await expectToast(page, 'Server started successfully');
        const { port: running } = await caravell.api('GET', '/api/status');
        const url = `http://127.0.0.1:${running}/`;
        await expectRunning(page, url);
        await waitForLogLine(page, (text) => text.includes('] Server started on '), 'started');
        const logBefore = await logEntries(page);

        // The launcher goes silent; meanwhile the server is stopped behind the page's back.
        await page.route('**/api/**', (route) => route.abort('connectionrefused'));
        assert.deepEqual(await caravell.api('POST', '/api/stop'), { success: true });
        const failed = (prefix) => consoleErrors.some((text) => text.startsWith(prefix));
        await waitFor(() => failed('Failed to update status:') && failed('Failed to update logs:'),
            { what: 'failed polls on the console' });
        await expectRunning(page, url);
        assert.deepEqual(await logEntries(page), logBefore, 'failed polls leave the log alone');

        await page.unrouteAll({ behavior: 'wait' });
        await expectStopped(page);
        await waitForLogLine(page, (text) => text.endsWith('] Server stopped'), 'stopped');

        // A new start may pick a higher port while the old one is still being released.
        const runningUrl = async () =>
            `http://127.0.0.1:${(await caravell.api('GET', '/api/status')).port}/`;
        await page.click('#startBtn');
        await expectToast(page, 'Server started successfully');
        await expectRunning(page, await runningUrl());
        await page.click('#restartBtn');
        assert.equal(await expectToast(page, 'Server restarted successfully'), 'success');
        await expectRunning(page, await runningUrl());
        await waitFor(async () => {
            const texts = (await logEntries(page)).map((entry) => entry.text);
            return texts.filter((text) => text.includes('] Server started on ')).length === 3;
        }, { what: 'the restart in the log' });
        await page.click('#stopBtn');
        assert.equal(await expectToast(page, 'Server stopped'), 'success');
        await expectStopped(page);
    });
