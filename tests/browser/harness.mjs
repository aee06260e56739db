// Shared helpers of the browser tests: Debian's chromium through playwright-core, and the real
// caravell binary started from a fresh temporary folder.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM_PATH = '/usr/bin/chromium';

const BANNER = /Caravell Launcher running at (http:\/\/127\.0\.0\.1:(\d+)\/)/;
const BANNER_TIMEOUT_MS = 15000;
const EXIT_TIMEOUT_MS = 5000;
/// Starts tried before a launcher that keeps losing its port to other tests counts as failed.
const START_ATTEMPTS = 20;

/// The binary under test, from CARAVELL_BINARY (scripts/run-browser-tests sets it).
export function binaryPath() {
    const binary = process.env.CARAVELL_BINARY;
    if (!binary) {
        throw new Error('CARAVELL_BINARY is not set; run scripts/run-browser-tests BINARY');
    }
    const resolved = path.resolve(binary);
    if (!fs.existsSync(resolved)) {
        throw new Error(`caravell binary not found at ${resolved}`);
    }
    return resolved;
}

/// Where screenshots go: CARAVELL_SCREENSHOT_DIR, else build/<preset>/screenshots beside the
/// binary's build folder (the binary sits in build/<preset>/src/main/).
export function screenshotDir() {
    const dir = process.env.CARAVELL_SCREENSHOT_DIR ||
        path.resolve(path.dirname(binaryPath()), '..', '..', 'screenshots');
    fs.mkdirSync(dir, { recursive: true });
    return dir;
}

function makeTempDir(prefix) {
    return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/// Chromium, headless, with a fresh profile that is deleted again by close().
export async function launchBrowser() {
    const profile = makeTempDir('caravell-chromium-');
    // playwright refuses --user-data-dir among the arguments: a persistent context is the same
    // thing, a browser on a profile folder of our choosing.
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM_PATH,
        headless: true,
        args: [
            '--no-sandbox',
            '--disable-gpu',
            '--disable-quic',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
        ],
        viewport: { width: 1280, height: 900 },
    });
    return {
        context,
        async close() {
            await context.close().catch(() => {});
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}

/// Whether a TCP listener can be opened on 127.0.0.1:port right now.
export function isPortFree(port) {
    return new Promise((resolve) => {
        const server = net.createServer();
        server.once('error', () => resolve(false));
        server.listen({ port, host: '127.0.0.1', exclusive: true }, () => {
            server.close(() => resolve(true));
        });
    });
}

/// A port from 18080 up that is free at the moment, with room above it for the launcher's
/// search of the next free ones.
export async function pickSharingPort() {
    for (let attempt = 0; attempt < 40; ++attempt) {
        const port = 18080 + Math.floor(Math.random() * 900);
        if (await isPortFree(port)) {
            return port;
        }
    }
    throw new Error('no free port found from 18080 to 18979');
}

/// Polls `probe` until it returns a truthy value, which it returns; fails after `timeoutMs`.
export async function waitFor(probe, options = {}) {
    const { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = options;
    const deadline = Date.now() + timeoutMs;
    let lastError;
    for (;;) {
        try {
            const value = await probe();
            if (value) {
                return value;
            }
        } catch (error) {
            lastError = error;
        }
        if (Date.now() > deadline) {
            const reason = lastError ? ` (last error: ${lastError.message})` : '';
            throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${reason}`);
        }
        await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
}

function copyDirectory(from, to) {
    fs.cpSync(from, to, { recursive: true });
}

function writeFakeOpener(binDir, recordFile) {
    // Stands in for the desktop's URL opener: records what would have been opened.
    const script = `#!/bin/sh\nprintf '%s\\n' "$1" >> '${recordFile}'\nexit 0\n`;
    const opener = path.join(binDir, 'xdg-open');
    fs.writeFileSync(opener, script, { mode: 0o755 });
}

/// Inodes of the sockets that listen on TCP `port`, from /proc/net/tcp and tcp6.
function listeningInodes(port) {
    const inodes = new Set();
    const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
    for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
        if (!fs.existsSync(table)) {
            continue;
        }
        for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
            const fields = line.trim().split(/\s+/);
            const listening = fields[3] === '0A';
            if (fields.length > 9 && listening && fields[1].endsWith(`:${hexPort}`)) {
                inodes.add(fields[9]);
            }
        }
    }
    return inodes;
}

/// Whether process `pid` itself (not some other program) listens on `port`.
function listensOn(pid, port) {
    const inodes = listeningInodes(port);
    let descriptors;
    try {
        descriptors = fs.readdirSync(`/proc/${pid}/fd`);
    } catch {
        return false;
    }
    return descriptors.some((fd) => {
        try {
            const socket = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
            return socket !== null && inodes.has(socket[1]);
        } catch {
            return false;
        }
    });
}

/// Runs the installed program once: waits for its banner, then for its own listener on the
/// banner's port. Two programs started at once may both find the same launcher port free;
/// the one that then fails to bind it exits with 1, and this answers { lostPort: true }.
async function launchOnce(installed, cwd, env) {
    const child = spawn(path.join(installed, 'caravell'), [], {
        cwd,
        env,
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let ended = null;
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve) => {
        child.once('exit', (code, signal) => {
            ended = { code, signal };
            resolve(ended);
        });
    });
    try {
        const banner = await new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                reject(new Error(`no banner within ${BANNER_TIMEOUT_MS} ms; stdout: ${stdout}` +
                    ` stderr: ${stderr}`));
            }, BANNER_TIMEOUT_MS);
            child.stdout.on('data', (chunk) => {
                stdout += chunk;
                const match = BANNER.exec(stdout);
                if (match) {
                    clearTimeout(timer);
                    resolve({ url: match[1], port: Number(match[2]) });
                }
            });
            exited.then(({ code, signal }) => {
                clearTimeout(timer);
                reject(new Error(`caravell exited (${code ?? signal}) before its banner;` +
                    ` stderr: ${stderr}`));
            });
        });
        await waitFor(() => ended !== null || listensOn(child.pid, banner.port), {
            timeoutMs: BANNER_TIMEOUT_MS, intervalMs: 20,
            what: `caravell to listen on port ${banner.port}`,
        });
        if (ended === null) {
            return { lostPort: false, child, exited, banner };
        }
        if (ended.code === 1) {
            return { lostPort: true, stderr };
        }
        throw new Error(`caravell exited (${ended.code ?? ended.signal}) after its banner;` +
            ` stderr: ${stderr}`);
    } catch (error) {
        child.kill('SIGKILL');
        await exited;
        throw error;
    }
}

/// Starts a copy of the binary in a fresh folder. `config` (an object or a raw text) is written
/// as config.json before the start; `prepare(dir)` may shape the folder further.
export async function startCaravell({ config, prepare } = {}) {
    const binary = binaryPath();
    const dir = makeTempDir('caravell-browser-');
    const binDir = path.join(dir, 'fake-bin');
    const openedFile = path.join(dir, 'opened-urls.txt');
    fs.mkdirSync(binDir);
    writeFakeOpener(binDir, openedFile);

    const installed = path.join(dir, 'app');
    fs.mkdirSync(installed);
    fs.copyFileSync(binary, path.join(installed, 'caravell'));
    fs.chmodSync(path.join(installed, 'caravell'), 0o755);
    const web = path.join(path.dirname(binary), 'web');
    if (fs.existsSync(web)) {
        copyDirectory(web, path.join(installed, 'web'));
    }
    if (config !== undefined) {
        const text = typeof config === 'string' ? config : JSON.stringify(config, null, 2);
        fs.writeFileSync(path.join(installed, 'config.json'), text);
    }
    if (prepare) {
        prepare(installed);
    }

    const env = { ...process.env, PATH: `${binDir}:${process.env.PATH}` };
    delete env.BROWSER;
    const cleanUp = () => fs.rmSync(dir, { recursive: true, force: true });
    let started;
    try {
        for (let attempt = 1; ; ++attempt) {
            started = await launchOnce(installed, dir, env);
            if (!started.lostPort) {
                break;
            }
            if (attempt === START_ATTEMPTS) {
                throw new Error(`the launcher could not bind a port in ${START_ATTEMPTS}` +
                    ` attempts; the last: ${started.stderr}`);
            }
            // A random pause, so that two tests in step do not collide again.
            await new Promise((resolve) => setTimeout(resolve, 50 + Math.random() * 450));
        }
    } catch (error) {
        cleanUp();
        throw error;
    }
    const { child, exited, banner } = started;

    let stopped = false;
    return {
        dir: installed,
        launcherPort: banner.port,
        launcherUrl: banner.url,
        configPath: path.join(installed, 'config.json'),

        /// The URLs handed to the fake opener so far, oldest first.
        openedUrls() {
            if (!fs.existsSync(openedFile)) {
                return [];
            }
            return fs.readFileSync(openedFile, 'utf8').split('\n').filter((line) => line);
        },

        /// One request to the launcher's control API; answers the parsed JSON body.
        async api(method, route, body) {
            const options = { method, signal: AbortSignal.timeout(10000) };
            if (body !== undefined) {
                options.headers = { 'Content-Type': 'application/json' };
                options.body = JSON.stringify(body);
            }
            const response = await fetch(new URL(route, banner.url), options);
            return response.json();
        },

        /// Ends the process (Ctrl+C first, then a kill) and removes its folder.
        async stop() {
            if (stopped) {
                return;
            }
            stopped = true;
            child.kill('SIGINT');
            const timer = setTimeout(() => child.kill('SIGKILL'), EXIT_TIMEOUT_MS);
            await exited;
            clearTimeout(timer);
            cleanUp();
        },
    };
}

/// Starts the sharing server through the launcher's API and waits until its page answers;
/// answers the page's URL.
export async function startSharingServer(caravell) {
    const started = await caravell.api('POST', '/api/start');
    assert.equal(started.success, true, JSON.stringify(started));
    await waitFor(async () => {
        const answer = await fetch(started.url, { signal: AbortSignal.timeout(3000) });
        await answer.body?.cancel();
        return answer.status === 200;
    }, { what: `the sharing page at ${started.url}` });
    return started.url;
}

/// Opens the sharing page at `url` in `page` and waits until its list has loaded.
export async function openSharingPage(page, url) {
    await page.goto(url);
    await page.waitForFunction(() => {
        const state = document.getElementById('listState').dataset.state;
        return state === 'empty' || state === 'ready';
    });
}
