"""Rounds, medians, the report."""

import statistics

from .config import ROUNDS, BenchError, say


def alternate(cases):
    """Runs each (label, measure) once per round, the order reversed every other round, so no
    server always goes first or last; returns every value per label (None for a failure)."""
    values = {label: [] for label, _ in cases}
    for round_number in range(ROUNDS):
        order = cases if round_number % 2 == 0 else list(reversed(cases))
        for label, measure in order:
            try:
                value = measure()
            except BenchError as error:
                say(f"    {label}: {error}")
                value = None
            values[label].append(value)
    return values


def median(values, key=None):
    present = [v if key is None else v[key] for v in values if v is not None]
    present = [v for v in present if v is not None]
    return statistics.median(present) if present else None


class Report:
    def __init__(self):
        self.sections = {}
        self.rows = []

    def figures(self, section, title, unit, values, key=None):
        """Prints and keeps the median of each label."""
        say(f"[{section}] {title} ({unit}, median of {ROUNDS})")
        medians = {}
        for label, runs in values.items():
            medians[label] = median(runs, key)
            shown = "n/a" if medians[label] is None else f"{medians[label]:,.1f}"
            say(f"    {label:34} {shown:>12}")
        self.sections.setdefault(section, []).append(
            {"title": title, "unit": unit, "medians": medians, "runs": values})
        return medians

    def ratio(self, section, what, ours, peer_name, peer, target=None, lower_is_better=False):
        ratio = ours / peer if ours is not None and peer else None
        holds = None
        if ratio is not None and target is not None:
            holds = ratio <= target if lower_is_better else ratio >= target
        self.rows.append({"section": section, "what": what, "ours": ours, "peer": peer_name,
                          "peer_value": peer, "ratio": ratio,
                          "target": None if target is None else
                          ("<= " if lower_is_better else ">= ") + f"{target:g}",
                          "holds": holds})

    def value(self, section, what, ours, target=None, lower_is_better=False, unit=""):
        holds = None
        if ours is not None and target is not None:
            holds = ours <= target if lower_is_better else ours >= target
        self.rows.append({"section": section, "what": what + (f" ({unit})" if unit else ""),
                          "ours": ours, "peer": None, "peer_value": None, "ratio": None,
                          "target": None if target is None else
                          ("<= " if lower_is_better else ">= ") + f"{target:g}",
                          "holds": holds})

    def print_table(self, machine):
        say()
        say(machine)
        say(f"{'':2} {'measure':44} {'caravell':>11} {'peer':>19} {'peer value':>11} "
            f"{'ratio':>6} {'target':>8} {'holds':>5}")
        for row in self.rows:
            def number(v):
                return "n/a" if v is None else f"{v:,.1f}" if abs(v) >= 10 else f"{v:.3g}"
            ratio = "n/a" if row["ratio"] is None else f"{row['ratio']:.2f}"
            holds = {None: "-", True: "yes", False: "NO"}[row["holds"]]
            say(f"{row['section']:2} {row['what'][:44]:44} {number(row['ours']):>11} "
                f"{(row['peer'] or '')[:19]:>19} "
                f"{number(row['peer_value']) if row['peer'] else '':>11} {ratio:>6} "
                f"{row['target'] or '':>8} {holds:>5}")
