// The launcher page in Chromium against the real binary: status, commands, settings, log, toasts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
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

let browser;

before(async () => {
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
});

/// Runs `body` with a fresh launcher process and a page on it; both end whatever happens.
async function withLauncher(options, body) {
    const caravell = await startCaravell(options);
    const page = await browser.context.newPage();
    page.setDefaultTimeout(UI_TIMEOUT_MS);
    // Every text the toast shows, so that a toast gone by the time we look is still seen.
    await page.addInitScript(() => {
        window.toastHistory = [];
        document.addEventListener('DOMContentLoaded', () => {
            const message = document.getElementById('toastMessage');
            new MutationObserver(() => window.toastHistory.push(message.textContent))
                .observe(message, { childList: true, characterData: true, subtree: true });
        });
    });
    const consoleErrors = [];
    page.on('console', (message) => {
        if (message.type() === 'error') {
            consoleErrors.push(message.text());
        }
    });
    try {
        await body({ caravell, page, consoleErrors });
    } finally {
        await page.close().catch(() => {});
        await caravell.stop();
    }
}

function buttonStates(page) {
    return page.evaluate(() =>
        Object.fromEntries(['startBtn', 'stopBtn', 'restartBtn', 'openBtn'].map((id) => [
            id, !document.getElementById(id).disabled,
        ])));
}

const STOPPED_BUTTONS = { startBtn: true, stopBtn: false, restartBtn: false, openBtn: false };
const RUNNING_BUTTONS = { startBtn: false, stopBtn: true, restartBtn: true, openBtn: true };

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

/// Waits for the toast to show `text` and answers its look ("success" or "error").
async function expectToast(page, text) {
    await page.waitForFunction((expected) => {
        const toast = document.getElementById('toast');
        return toast.classList.contains('show') &&
            document.getElementById('toastMessage').textContent === expected;
    }, text);
    await page.waitForSelector('#toast', { state: 'visible' });
    const classes = (await page.getAttribute('#toast', 'class')).split(/\s+/);
    const look = classes.includes('success') ? 'success' : classes.includes('error') ? 'error' : '';
    const badge = await page.textContent('#toastBadge');
    assert.equal(badge, look === 'success' ? '✓' : '✕', `badge of "${text}"`);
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

async function waitForLogLine(page, predicate, what) {
    return waitFor(async () => (await logEntries(page)).find((entry) => predicate(entry.text)),
        { timeoutMs: UI_TIMEOUT_MS, what: `log line ${what}` });
}

async function screenshot(page, name) {
    const dir = screenshotDir();
    for (const width of [1280, 390]) {
        await page.setViewportSize({ width, height: width > 800 ? 900 : 844 });
        await page.waitForTimeout(150);
        await page.screenshot({ path: path.join(dir, `launcher-${name}-${width}.png`), fullPage: true });
    }
    await page.setViewportSize({ width: 1280, height: 900 });
}

describe('launcher page', () => {
    test('shows its initial state until the launcher answers', { timeout: TEST_TIMEOUT_MS },
        async () => {
            await withLauncher({}, async ({ caravell, page }) => {
                // Hold every API answer back so the page's own initial state stays visible.
                const held = [];
                let release;
                const released = new Promise((resolve) => { release = resolve; });
                await page.route('**/api/**', async (route) => {
                    held.push(route);
                    await released;
                    await route.continue();
                });
                await page.goto(caravell.launcherUrl);
                await waitFor(() => held.length >= 3, { what: 'config, status and logs requests' });
                const asked = held.map((route) => route.request().url().replace(caravell.launcherUrl, '/'));
                assert.deepEqual(asked.slice().sort(), ['/api/config', '/api/logs', '/api/status']);

                assert.equal(await page.title(), 'Caravell Launcher');
                assert.equal(await page.getAttribute('html', 'lang'), 'en');
                assert.equal(await page.textContent('#statusText'), 'STOPPED');
                assert.equal(await page.getAttribute('#statusText', 'class'), 'status-text stopped');
                assert.equal(await page.textContent('#serverUrl'), '-');
                assert.equal(await page.getAttribute('#serverUrl', 'href'), '#');
                assert.deepEqual(await buttonStates(page), STOPPED_BUTTONS);
                const fields = await page.evaluate(() => Object.fromEntries(
                    ['storageLimit', 'expirationHours', 'maxUpload', 'bindHost', 'port'].map((id) => [
                        id, document.getElementById(id).value,
                    ])));
                assert.deepEqual(fields, {
                    storageLimit: '10', expirationHours: '0', maxUpload: '-1',
                    bindHost: '127.0.0.1', port: '8080',
                });
                assert.deepEqual((await logEntries(page)).map((entry) => entry.text),
                    ['Waiting for logs...']);
                assert.equal(await page.isVisible('#toast'), false);

                release();
                await page.unroute('**/api/**');
                await waitForLogLine(page, (text) => text === READY_LINE, 'ready');
                const [ready] = await logEntries(page);
                assert.deepEqual(ready.stamps, [], 'the ready line has no timestamp');
                await expectStopped(page);
                // The banner's URL is opened in the default browser shortly after start.
                await waitFor(() => caravell.openedUrls().includes(caravell.launcherUrl),
                    { what: 'the launcher URL to be opened' });
            });
        });

    test('Start runs the sharing server and the page follows it', { timeout: TEST_TIMEOUT_MS },
        async () => {
            const port = await pickSharingPort();
            await withLauncher({ config: { port } }, async ({ caravell, page }) => {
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
                assert.equal(starts.length, 1, 'one POST /api/start');
                assert.equal(starts[0], null, 'the start carries no body');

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
                assert.deepEqual(await page.evaluate((n) => window.toastHistory.slice(n), toastsBefore),
                    [], 'a successful open shows no toast');
                await screenshot(page, 'running');
            });
        });

    test('settings load with defaults for empty values and save as read', { timeout: TEST_TIMEOUT_MS },
        async () => {
            const port = await pickSharingPort();
            const stored = {
                storage_limit_gb: 2.5, file_expiration_hours: 0, max_upload_bytes: 0,
                bind_host: '', port,
            };
            await withLauncher({ config: stored }, async ({ caravell, page }) => {
                const saves = [];
                page.on('request', (request) => {
                    if (request.method() === 'POST' && request.url().endsWith('/api/config')) {
                        saves.push({
                            body: request.postData(),
                            type: request.headers()['content-type'],
                        });
                    }
                });
                await page.goto(caravell.launcherUrl);
                await page.waitForFunction(() => document.getElementById('storageLimit').value === '2.5');
                const loaded = await page.evaluate(() => Object.fromEntries(
                    ['storageLimit', 'expirationHours', 'maxUpload', 'bindHost', 'port'].map((id) => [
                        id, document.getElementById(id).value,
                    ])));
                assert.deepEqual(loaded, {
                    storageLimit: '2.5', expirationHours: '0', maxUpload: '-1',
                    bindHost: '127.0.0.1', port: String(port),
                }, 'a stored 0 upload limit and an empty host show their defaults');

                const cases = [
                    {
                        name: 'zeros and empties take the defaults, integers drop the fraction',
                        fields: { storageLimit: '0', expirationHours: '1.5', maxUpload: '1.9', bindHost: '', port: '0' },
                        sent: '{"storage_limit_gb":10,"file_expiration_hours":1.5,"max_upload_bytes":1,' +
                            '"bind_host":"127.0.0.1","port":8080}',
                    },
                    {
                        name: 'values are sent as typed',
                        fields: {
                            storageLimit: '0.25', expirationHours: '0', maxUpload: '1048576',
                            bindHost: '0.0.0.0', port: String(port),
                        },
                        sent: '{"storage_limit_gb":0.25,"file_expiration_hours":0,"max_upload_bytes":1048576,' +
                            `"bind_host":"0.0.0.0","port":${port}}`,
                    },
                ];
                for (const c of cases) {
                    for (const [id, value] of Object.entries(c.fields)) {
                        await page.fill(`#${id}`, value);
                    }
                    const before = saves.length;
                    await page.click('#saveBtn');
                    assert.equal(await expectToast(page, 'Configuration saved successfully'), 'success',
                        c.name);
                    assert.equal(saves.length, before + 1, c.name);
                    assert.equal(saves.at(-1).body, c.sent, c.name);
                    assert.match(saves.at(-1).type, /^application\/json/, c.name);
                    assert.deepEqual(JSON.parse(fs.readFileSync(caravell.configPath, 'utf8')),
                        JSON.parse(c.sent), c.name);
                }
                await waitForLogLine(page, (text) => text.endsWith('] Configuration saved'), 'saved');

                // A port the launcher refuses to read gets a plain-text 400: a failed save.
                const written = fs.readFileSync(caravell.configPath, 'utf8');
                await page.fill('#port', '70000');
                await page.click('#saveBtn');
                assert.equal(await expectToast(page, 'Failed to save configuration'), 'error');
                assert.equal(fs.readFileSync(caravell.configPath, 'utf8'), written);
            });
        });

    test('refusals of the launcher show its error text', { timeout: TEST_TIMEOUT_MS }, async () => {
        // config.json as a folder: the launcher reads defaults and cannot write the file.
        const prepare = (dir) => fs.mkdirSync(path.join(dir, 'config.json'));
        await withLauncher({ prepare }, async ({ caravell, page }) => {
            await page.goto(caravell.launcherUrl);
            await expectStopped(page);

            await page.click('#saveBtn');
            await page.waitForFunction(() =>
                document.getElementById('toastMessage').textContent.startsWith('Failed to save: '));
            const message = await page.textContent('#toastMessage');
            assert.match(message, /^Failed to save: .+ \(os error \d+\)$/);
            assert.ok(await page.isVisible('#toast'));
            assert.ok((await page.getAttribute('#toast', 'class')).includes('error'));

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
            assert.deepEqual(caravell.openedUrls().filter((url) => !url.startsWith(caravell.launcherUrl)),
                [], 'nothing but the launcher was opened');

            await page.click('#aboutLink');
            assert.equal(await expectToast(page, 'Caravell v2.0 - Vantor Edition'), 'success');
            assert.equal(new URL(page.url()).hash, '', 'About does not navigate');
            await waitFor(async () => !(await page.isVisible('#toast')), { what: 'the toast to hide' });
        });
    });

    test('log lines show tags as text and only their first bracketed group as timestamp',
        { timeout: TEST_TIMEOUT_MS }, async () => {
            const port = await pickSharingPort();
            await withLauncher({}, async ({ caravell, page }) => {
                await page.goto(caravell.launcherUrl);
                await expectStopped(page);
                const host = '<b>x</b> & [y]';
                await page.fill('#bindHost', host);
                await page.fill('#port', String(port));
                await page.click('#saveBtn');
                await expectToast(page, 'Configuration saved successfully');
                await page.click('#startBtn');
                await expectToast(page, 'Server started successfully');

                const line = `Server started on ${host}:${port}`;
                const started = await waitForLogLine(page, (text) => text.endsWith(`] ${line}`), 'started');
                assert.equal(started.stamps.length, 1);
                assert.match(started.stamps[0], TIMESTAMP);
                assert.deepEqual(started.elements, ['span.timestamp'], 'no element from the log text');
                assert.equal(await page.$('#logContent b'), null);

                // Every entry shows its line exactly, in the launcher's order.
                const lines = await caravell.api('GET', '/api/logs');
                const shown = await waitFor(async () => {
                    const entries = await logEntries(page);
                    return entries.length === lines.length ? entries : null;
                }, { what: 'the whole log' });
                assert.deepEqual(shown.map((entry) => entry.text), lines);
                assert.deepEqual(shown[0].stamps, []);
                const stampColour = await page.$eval('#logContent .timestamp',
                    (stamp) => getComputedStyle(stamp).color);
                assert.equal(stampColour, 'rgb(99, 102, 241)');
                const scrolledToEnd = await page.$eval('#logContent',
                    (area) => area.scrollTop + area.clientHeight >= area.scrollHeight - 1);
                assert.ok(scrolledToEnd);

                await page.click('#clearBtn');
                assert.deepEqual((await logEntries(page)).map((entry) => entry.text), ['Logs cleared']);
                await waitForLogLine(page, (text) => text.endsWith(`] ${line}`), 'back after Clear');
            });
        });

    test('the page recovers when the launcher stops answering and when the server cycles',
        { timeout: TEST_TIMEOUT_MS }, async () => {
            const port = await pickSharingPort();
            await withLauncher({ config: { port } }, async ({ caravell, page, consoleErrors }) => {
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
                await waitFor(() => consoleErrors.some((text) => text.startsWith('Failed to update status:')) &&
                    consoleErrors.some((text) => text.startsWith('Failed to update logs:')),
                { what: 'failed polls on the console' });
                await expectRunning(page, url);
                assert.deepEqual(await logEntries(page), logBefore, 'failed polls leave the log alone');

                await page.unroute('**/api/**');
                await expectStopped(page);
                await waitForLogLine(page, (text) => text.endsWith('] Server stopped'), 'stopped');

                await page.click('#startBtn');
                await expectToast(page, 'Server started successfully');
                await expectRunning(page, url);
                await page.click('#restartBtn');
                assert.equal(await expectToast(page, 'Server restarted successfully'), 'success');
                await expectRunning(page, url);
                await waitFor(async () => {
                    const texts = (await logEntries(page)).map((entry) => entry.text);
                    return texts.filter((text) => text.includes('] Server started on ')).length === 3;
                }, { what: 'the restart in the log' });
                await page.click('#stopBtn');
                assert.equal(await expectToast(page, 'Server stopped'), 'success');
                await expectStopped(page);
            });
        });
});
