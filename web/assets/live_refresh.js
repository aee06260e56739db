// Runs a task again and again while the page is visible: another device's changes show up
// without a click, and a hidden tab costs the server nothing.

/** Runs `task` `intervalMs` after each run ends while visible, and at once on becoming visible. */
export function repeatWhileVisible(intervalMs, task) {
    let timer = null;
    let running = false;

    const schedule = () => {
        clearTimeout(timer);
        timer = document.visibilityState === 'visible' ? setTimeout(run, intervalMs) : null;
    };
    const run = async () => {
        if (running) return; // The run under way schedules the next one when it ends.
        running = true;
        try {
            await task();
        } finally {
            running = false;
            schedule();
        }
    };

    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible') run();
        else schedule();
    });
    schedule();
}
