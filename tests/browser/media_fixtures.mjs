// Media files for the preview tests, made on the spot so that nothing binary is committed: a
// WAV tone written here, and a VP8 video encoded by Debian's vpxenc and put into WebM here.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';

/// 16-bit stereo PCM at 48 kHz of a steady 440 Hz tone, in a WAV file (192,000 bytes a second).
export function toneWav(seconds) {
    const rate = 48000;
    const channels = 2;
    const frameBytes = channels * 2;
    const frames = rate * seconds;
    const dataBytes = frames * frameBytes;
    const wav = Buffer.alloc(44 + dataBytes);
    wav.write('RIFF', 0);
    wav.writeUInt32LE(36 + dataBytes, 4);
    wav.write('WAVEfmt ', 8);
    wav.writeUInt32LE(16, 16);
    wav.writeUInt16LE(1, 20); // PCM
    wav.writeUInt16LE(channels, 22);
    wav.writeUInt32LE(rate, 24);
    wav.writeUInt32LE(rate * frameBytes, 28);
    wav.writeUInt16LE(frameBytes, 32);
    wav.writeUInt16LE(16, 34);
    wav.write('data', 36);
    wav.writeUInt32LE(dataBytes, 40);
    for (let frame = 0; frame < frames; ++frame) {
        const sample = Math.round(8000 * Math.sin((2 * Math.PI * 440 * frame) / rate));
        wav.writeInt16LE(sample, 44 + frame * frameBytes);
        wav.writeInt16LE(sample, 46 + frame * frameBytes);
    }
    return wav;
}

/// A WebM file of `seconds` of VP8 noise at about `kbps`, 320x240 at 5 frames a second with a
/// keyframe each second, written to `file`. Noise keeps the bit rate up at any quality.
export async function noiseWebm(file, { seconds, kbps }) {
    const [width, height, fps] = [320, 240, 5];
    const ivfFile = `${file}.ivf`;
    await runEncoder([
        '--codec=vp8', '--rt', '--cpu-used=16', '--end-usage=cbr', `--target-bitrate=${kbps}`,
        `--kf-min-dist=${fps}`, `--kf-max-dist=${fps}`, '--ivf', '--quiet', '-o', ivfFile, '-',
    ], (stdin) => writeNoiseFrames(stdin, { width, height, fps, frames: seconds * fps }));
    const frames = ivfFrames(fs.readFileSync(ivfFile));
    fs.rmSync(ivfFile);
    fs.writeFileSync(file, webm(frames, { width, height, durationMs: seconds * 1000 }));
}

async function runEncoder(args, feed) {
    const encoder = spawn('vpxenc', args, { stdio: ['pipe', 'ignore', 'pipe'] });
    let stderr = '';
    encoder.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve, reject) => {
        encoder.once('error', reject);
        encoder.once('exit', resolve);
    });
    await feed(encoder.stdin);
    encoder.stdin.end();
    assert.equal(await exited, 0, `vpxenc failed: ${stderr}`);
}

/// YUV4MPEG2: a header line, then each frame's Y, U and V planes after a FRAME line.
async function writeNoiseFrames(stdin, { width, height, fps, frames }) {
    stdin.write(`YUV4MPEG2 W${width} H${height} F${fps}:1 Ip A1:1 C420jpeg\n`);
    for (let frame = 0; frame < frames; ++frame) {
        const planes = crypto.randomBytes((width * height * 3) / 2);
        if (!stdin.write(Buffer.concat([Buffer.from('FRAME\n'), planes]))) {
            await new Promise((resolve) => stdin.once('drain', resolve));
        }
    }
}

/// The frames of an IVF file as { timeMs, keyframe, data }.
function ivfFrames(ivf) {
    assert.equal(ivf.toString('latin1', 0, 4), 'DKIF');
    const headerBytes = ivf.readUInt16LE(6);
    const [rate, scale] = [ivf.readUInt32LE(16), ivf.readUInt32LE(20)];
    const frames = [];
    for (let at = headerBytes; at < ivf.length;) {
        const size = ivf.readUInt32LE(at);
        const timestamp = Number(ivf.readBigUInt64LE(at + 4));
        const data = ivf.subarray(at + 12, at + 12 + size);
        const timeMs = Math.round((timestamp * scale * 1000) / rate);
        // A VP8 frame tag's lowest bit is clear on keyframes.
        frames.push({ timeMs, keyframe: (data[0] & 1) === 0, data });
        at += 12 + size;
    }
    return frames;
}

// WebM (Matroska) elements: an ID, a size, then the content. Sizes are always written in eight
// bytes, and so are the cues' cluster positions, so that the cues' size is known before the
// positions are.
function element(id, ...content) {
    const body = Buffer.concat(content);
    const size = Buffer.alloc(8);
    size.writeBigUInt64BE(BigInt(body.length) | (1n << 56n));
    return Buffer.concat([Buffer.from(id, 'hex'), size, body]);
}

function uint(value, bytes = 4) {
    const buffer = Buffer.alloc(8);
    buffer.writeBigUInt64BE(BigInt(value));
    return buffer.subarray(8 - bytes);
}

function float(value) {
    const buffer = Buffer.alloc(8);
    buffer.writeDoubleBE(value);
    return buffer;
}

/// One cluster a keyframe, and the cues before the clusters: a player then has the whole index
/// once it has read the header and needs no second read at the file's end before seeking.
function webm(frames, { width, height, durationMs }) {
    const clusters = [];
    for (const frame of frames) {
        if (frame.keyframe || clusters.length === 0) {
            clusters.push({ timeMs: frame.timeMs, blocks: [] });
        }
        const cluster = clusters.at(-1);
        const header = Buffer.alloc(4);
        header[0] = 0x81; // track 1
        header.writeInt16BE(frame.timeMs - cluster.timeMs, 1);
        header[3] = frame.keyframe ? 0x80 : 0x00;
        cluster.blocks.push(element('a3', header, frame.data)); // SimpleBlock
    }
    const clusterElements = clusters.map((cluster) =>
        element('1f43b675', element('e7', uint(cluster.timeMs)), ...cluster.blocks));

    const info = element('1549a966',
        element('2ad7b1', uint(1000000)), // TimecodeScale: milliseconds
        element('4489', float(durationMs)));
    const tracks = element('1654ae6b', element('ae', // TrackEntry
        element('d7', uint(1)), // TrackNumber
        element('73c5', uint(1)), // TrackUID
        element('83', uint(1)), // TrackType: video
        element('86', Buffer.from('V_VP8')),
        element('e0', element('b0', uint(width)), element('ba', uint(height)))));
    const cues = (positions) => element('1c53bb6b', ...clusters.map((cluster, i) =>
        element('bb', // CuePoint
            element('b3', uint(cluster.timeMs)), // CueTime
            element('b7', element('f7', uint(1)), element('f1', uint(positions[i], 8))))));

    // Cluster positions count from the start of the segment's content.
    const positions = [];
    let position = info.length + tracks.length + cues(clusters.map(() => 0)).length;
    for (const cluster of clusterElements) {
        positions.push(position);
        position += cluster.length;
    }
    const header = element('1a45dfa3',
        element('4286', uint(1)), // EBMLVersion
        element('42f7', uint(1)), // EBMLReadVersion
        element('42f2', uint(4)), // EBMLMaxIDLength
        element('42f3', uint(8)), // EBMLMaxSizeLength
        element('4282', Buffer.from('webm')),
        element('4287', uint(2)), // DocTypeVersion
        element('4285', uint(2))); // DocTypeReadVersion
    return Buffer.concat([header,
        element('18538067', info, tracks, cues(positions), ...clusterElements)]);
}
