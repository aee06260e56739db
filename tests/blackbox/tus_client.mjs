// Uploads one file with tus-js-client, retrying through broken connections and restarts.
// Usage: node tus_client.mjs ENDPOINT FILE NAME [FOLDER]
// Prints the upload's URL and exits 0 when the upload is complete; prints the error and exits
// 1 when the client gives up.
import fs from 'node:fs';
import * as tus from 'tus-js-client';

const [endpoint, file, filename, folder] = process.argv.slice(2);
const metadata = folder === undefined ? { filename } : { filename, folder };

const upload = new tus.Upload(fs.createReadStream(file), {
    endpoint,
    metadata,
    // Enough tries, spread over seconds, to outlast a sharing server that is restarted.
    retryDelays: [0, 250, 500, 1000, 1000, 2000, 2000, 3000, 3000, 5000, 5000, 5000],
    onError(error) {
        console.log(`error: ${error.message}`);
        process.exit(1);
    },
    onSuccess() {
        console.log(upload.url);
        process.exit(0);
    },
});
upload.start();
