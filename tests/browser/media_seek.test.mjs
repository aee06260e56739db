// The sharing page's video and audio previews in Chromium seek through ranges: the player may
// seek over the whole file, and a jump to the middle plays from there after fetching a part of
// the file, not all of it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
    launchBrowser,
    openSharingPage,
    pickSharingPort,
    startCaravell,
    startSharingServer,
} from './harness.mjs';
import { noiseWebm, toneWav } from './media_fixtures.mjs';

const TEST_TIMEOUT_MS = 60000;
const FIXTURE_TIMEOUT_MS = 60000;
const PLAYBACK_TIMEOUT_MS = 20000;
const UI_TIMEOUT_MS = 15000;
/// Three minutes: the player reads a few megabytes ahead of where it plays, well under half of
/// either file at this length.
const MEDIA_SECONDS = 180;

/// Follows, through the DevTools protocol, the requests of `page` for the preview of `stored`:
/// the Range each asked for, how it was answered or why it failed, and the body bytes the page
/// received. Bytes are counted where the page receives them: on loopback the sockets' buffers
/// take megabytes of each answer that the player then drops unread.
async function watchPreviewRequests(page, stored) {
    const session = await page.context().newCDPSession(page);
    const requests = new Map();
    session.on('Network.requestWillBeSent', ({ requestId, request }) => {
        if (new URL(request.url).searchParams.get('preview') === stored) {
            requests.set(requestId, { range: headerOf(request.headers, 'range'), bytes: 0 });
        }
    });
    session.on('Network.responseReceived', ({ requestId, response }) => {
        const seen = requests.get(requestId);
        if (seen) {
            seen.status = response.status;
            seen.contentRange = headerOf(response.headers, 'content-range');
        }
    });
    session.on('Network.loadingFailed', ({ requestId, errorText }) => {
        const seen = requests.get(requestId);
        if (seen) {
            seen.failed = errorText;
        }
    });
    session.on('Network.dataReceived', ({ requestId, dataLength }) => {
        const seen = requests.get(requestId);
        if (seen) {
            seen.bytes += dataLength;
        }
    });
    await session.send('Network.enable');
    return {
        requests: () => [...requests.values()],
        receivedBytes: () => [...requests.values()].reduce((sum, seen) => sum + seen.bytes, 0),
    };
}

function headerOf(headers, name) {
    const key = Object.keys(headers).find((candidate) => candidate.toLowerCase() === name);
    return key === undefined ? null : headers[key];
}

/// The first byte of a Content-Range such as "bytes 100-199/1000".
function rangeStart(contentRange) {
    return Number(/^bytes (\d+)-\d+\/\d+$/.exec(contentRange ?? '')?.[1] ?? NaN);
}

/// Seeks `player` to the middle and plays it, muted (which needs no user gesture), until it has
/// played on from there: a second of media time and, for a video, a frame from past the middle
/// on screen.
async function playFromMiddle(page, player, isVideo) {
    const middle = await player.evaluate(async (node) => {
        const time = node.duration / 2;
        node.muted = true;
        node.shownFrameTime = -1;
        const onFrame = (_, frame) => {
            node.shownFrameTime = frame.mediaTime;
            node.requestVideoFrameCallback(onFrame);
        };
        node.requestVideoFrameCallback?.(onFrame);
        const sought = new Promise((resolve) =>
            node.addEventListener('seeked', resolve, { once: true }));
        node.currentTime = time;
        await sought;
        await node.play();
        return time;
    });
    await page.waitForFunction(([node, time, video]) =>
        node.currentTime > time + 1 && (!video || node.shownFrameTime > time),
    [player, middle, isVideo], { timeout: PLAYBACK_TIMEOUT_MS });
    await player.evaluate((node) => node.pause());
}

/// Checks what the player asked for and got: ranges only, one of them from around the middle,
/// and less than half of the file.
function expectFetchedFromMiddle(traffic, fileBytes) {
    const requests = traffic.requests();
    const context = JSON.stringify({ fileBytes, requests });
    for (const { range } of requests) {
        assert.match(range ?? '', /^bytes=\d+-\d*$/, `a request without a range: ${context}`);
    }
    // Only a range from the first byte may be answered with the whole file: the server does so
    // for a range that covers all of it. A request still waiting for its answer has no status.
    for (const { range, status } of requests.filter((request) => request.status !== undefined)) {
        assert.ok(status === 206 || (status === 200 && range === 'bytes=0-'),
            `${range} answered ${status}: ${context}`);
    }
    assert.ok(requests.some(({ status, contentRange }) => status === 206 &&
        Math.abs(rangeStart(contentRange) / fileBytes - 0.5) < 0.1),
    `no range from around the middle: ${context}`);
    // A player that had to read from the start up to the middle would have needed more.
    assert.ok(traffic.receivedBytes() < fileBytes / 2,
        `${traffic.receivedBytes()} bytes received: ${context}`);
}

let browser;
let fixtureDir;

before(async () => {
    browser = await launchBrowser();
    fixtureDir = fs.mkdtempSync(path.join(os.tmpdir(), 'caravell-media-'));
    fs.writeFileSync(path.join(fixtureDir, 'tone.wav'), toneWav(MEDIA_SECONDS));
    await noiseWebm(path.join(fixtureDir, 'noise.webm'), { seconds: MEDIA_SECONDS, kbps: 1000 });
}, { timeout: FIXTURE_TIMEOUT_MS });

after(async () => {
    await browser?.close();
    if (fixtureDir) {
        fs.rmSync(fixtureDir, { recursive: true, force: true });
    }
});

for (const [kind, name] of [['audio', 'tone.wav'], ['video', 'noise.webm']]) {
    test(`the ${kind} preview seeks to the middle through ranges`, { timeout: TEST_TIMEOUT_MS },
        async () => {
            const stored = `1700000000_${name}`;
            const fixture = path.join(fixtureDir, name);
            const port = await pickSharingPort();
            const caravell = await startCaravell({
                // No expiry: the stored name dates the file from 2023.
                config: { file_expiration_hours: 0, bind_host: '127.0.0.1', port },
                prepare: (dir) => {
                    fs.mkdirSync(path.join(dir, 'uploads'));
                    fs.copyFileSync(fixture, path.join(dir, 'uploads', stored));
                },
            });
            const page = await browser.context.newPage();
            page.setDefaultTimeout(UI_TIMEOUT_MS);
            const problems = [];
            page.on('pageerror', (error) => problems.push(error.message));
            try {
                const traffic = await watchPreviewRequests(page, stored);
                await openSharingPage(page, await startSharingServer(caravell));
                await page.click(`[data-testid=file-row][data-name="${stored}"] ` +
                    '[data-testid=file-preview]');
                const player = await page.waitForSelector(`[data-testid=preview-${kind}]`);
                await page.waitForFunction((node) => node.readyState >= node.HAVE_METADATA,
                    player);

                // The server answers ranges, so the player may seek over the whole duration
                // rather than only over what it has already fetched.
                const { duration, seekable } = await player.evaluate((node) => ({
                    duration: node.duration,
                    seekable: Array.from({ length: node.seekable.length },
                        (_, i) => [node.seekable.start(i), node.seekable.end(i)]),
                }));
                assert.ok(Math.abs(duration - MEDIA_SECONDS) < 0.5, `duration ${duration}`);
                assert.deepEqual(seekable, [[0, duration]]);

                await playFromMiddle(page, player, kind === 'video');
                expectFetchedFromMiddle(traffic, fs.statSync(fixture).size);
                assert.deepEqual(problems, []);
            } finally {
                await page.close().catch(() => {});
                await caravell.stop();
            }
        });
}
