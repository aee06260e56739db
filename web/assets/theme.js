// Colour theme: the visitor's choice, kept in this browser, or else the system's preference.
// A plain script in <head>, not a module: it must set the theme before the first paint, so that
// a light page never flashes dark. The header's switch is wired once the page is parsed.
(() => {
    const STORAGE_KEY = 'caravell-theme';
    const CHOICES = ['auto', 'light', 'dark'];
    const NAMES = { auto: 'automatic', light: 'light', dark: 'dark' };
    const ICONS = { auto: 'i-contrast', light: 'i-sun', dark: 'i-moon' };
    const BAR_COLOURS = { light: '#f4f6fb', dark: '#0a0e1a' };
    const systemLight = window.matchMedia('(prefers-color-scheme: light)');
    const root = document.documentElement;

    function savedChoice() {
        try {
            const choice = localStorage.getItem(STORAGE_KEY);
            return CHOICES.includes(choice) ? choice : 'auto';
        } catch {
            return 'auto'; // Storage may be blocked; the system's preference still applies.
        }
    }

    function save(choice) {
        try {
            if (choice === 'auto') localStorage.removeItem(STORAGE_KEY);
            else localStorage.setItem(STORAGE_KEY, choice);
        } catch {
            // Not kept across visits, but applied now.
        }
    }

    function nextChoice(choice) {
        return CHOICES[(CHOICES.indexOf(choice) + 1) % CHOICES.length];
    }

    function showOnSwitch(choice) {
        const button = document.getElementById('themeSwitch');
        if (!button) return;
        button.dataset.choice = choice;
        button.setAttribute('aria-label',
            `Colour theme: ${NAMES[choice]}. Switch to ${NAMES[nextChoice(choice)]}`);
        button.title = `Theme: ${NAMES[choice]}`;
        button.querySelector('use').setAttribute('href', `#${ICONS[choice]}`);
    }

    function apply(choice) {
        const theme = choice === 'auto' ? (systemLight.matches ? 'light' : 'dark') : choice;
        root.dataset.themeChoice = choice;
        root.dataset.theme = theme;
        document.querySelector('meta[name="theme-color"]')?.setAttribute('content', BAR_COLOURS[theme]);
        showOnSwitch(choice);
    }

    apply(savedChoice());
    systemLight.addEventListener('change', () => apply(root.dataset.themeChoice));
    // Another tab of the page switched: follow it.
    window.addEventListener('storage', (event) => {
        if (event.key === STORAGE_KEY || event.key === null) apply(savedChoice());
    });
    document.addEventListener('DOMContentLoaded', () => {
        showOnSwitch(root.dataset.themeChoice);
        document.getElementById('themeSwitch').addEventListener('click', () => {
            const choice = nextChoice(root.dataset.themeChoice);
            save(choice);
            apply(choice);
        });
    });
})();
