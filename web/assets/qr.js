// A QR code as SVG, drawn from the server's matrix: `size` modules a side, `modules` a string of
// size × size "1" (dark) and "0" (light), row by row from the top left.

const SVG_NS = 'http://www.w3.org/2000/svg';
/// Light modules around the code, as readers need to find it.
const QUIET_ZONE = 4;

function svgNode(tag, attributes) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
    return node;
}

/** Whether `qr` is a matrix this module can draw. */
export function isQrMatrix(qr) {
    return Number.isInteger(qr?.size) && qr.size > 0 && typeof qr.modules === 'string' &&
        qr.modules.length === qr.size * qr.size && /^[01]*$/.test(qr.modules);
}

/** An <svg> of the code, dark on white whatever the page's theme: readers expect that. */
export function qrSvg(qr, label) {
    const side = qr.size + 2 * QUIET_ZONE;
    const svg = svgNode('svg', {
        viewBox: `0 0 ${side} ${side}`, role: 'img', 'aria-label': label, 'shape-rendering': 'crispEdges',
    });
    svg.append(svgNode('rect', { width: side, height: side, fill: '#fff' }));
    // One path of unit squares, one per dark module.
    const squares = [];
    for (let row = 0; row < qr.size; ++row) {
        for (let column = 0; column < qr.size; ++column) {
            if (qr.modules[row * qr.size + column] === '1') {
                squares.push(`M${column + QUIET_ZONE} ${row + QUIET_ZONE}h1v1h-1z`);
            }
        }
    }
    svg.append(svgNode('path', { d: squares.join(''), fill: '#000' }));
    return svg;
}
