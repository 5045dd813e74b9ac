"""Draws a benchmark run as one SVG: time against functions on log-log axes, a line per contender,
the other cases (debug data, a 64-bit file, names in table order, static libraries) as marked
points, and beside it the peak memory per byte of symbol data. Needs matplotlib (Debian:
python3-matplotlib)."""

import sys


def load_matplotlib():
    """matplotlib with a backend that needs no display, or None where it is missing. Debian's
    package serves Debian's own interpreter; another one finds it in Debian's folder."""
    try:
        import matplotlib
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import matplotlib
        except ImportError:
            return None
    matplotlib.use("svg")
    matplotlib.rcParams["svg.hashsalt"] = "twinscan"  # the same run draws the same file
    import matplotlib.pyplot as pyplot
    return pyplot


# How each contender is drawn, in the legend's order.
STYLES = {
    "twinscan": {"color": "#d62728", "linewidth": 2.6, "marker": "o"},
    "twinscan baseline": {"color": "#ff9896", "linewidth": 1.5, "marker": "o", "linestyle": "--"},
    "TwinScan.exe (wine)": {"color": "#9467bd", "linewidth": 2.0, "marker": "s"},
    "least work": {"color": "#2ca02c", "linewidth": 2.0, "marker": "^"},
    "cat (floor)": {"color": "#7f7f7f", "linewidth": 2.0, "marker": "v", "linestyle": ":"},
    "readelf | awk": {"color": "#1f77b4", "linewidth": 1.5, "marker": "D"},
    "llvm-readelf | awk": {"color": "#17becf", "linewidth": 1.5, "marker": "D"},
    "nm | awk": {"color": "#bcbd22", "linewidth": 1.5, "marker": "D"},
}
# The cases drawn as points of their own, by what their name holds.
MARKED_CASES = [
    (", warm", "debug data, warm", "P"),
    (", cold", "debug data, cold", "X"),
    ("64-bit LE", "64-bit little-endian", "*"),
    ("table order", "names in table order", "h"),
    ("library", "static library", "d"),
]


def contender_id(label):
    """The id of a contender's line in the SVG, for whoever reads the file."""
    return "contender-" + "".join(character if character.isalnum() else "-" for character in label.lower())


def draw(cases, path, caption):
    """Draws the run into `path`; False where matplotlib is missing. Each case holds its number of
    functions, its symbol data and each contender's (median seconds, peak bytes)."""
    pyplot = load_matplotlib()
    if pyplot is None:
        return False
    plain = sorted((case for name, case in cases.items() if name.replace(",", "").isdigit()),
                   key=lambda case: case["functions"])
    figure, (times, memory) = pyplot.subplots(1, 2, figsize=(11, 6.2), gridspec_kw={"width_ratios": [3, 2]})
    # The contenders timed on every size; the same tool in other locales is in the table only.
    labels = [label for label in STYLES if any(label in case["results"] for case in plain)]
    for label in labels:
        points = [(case["functions"], case["results"][label]) for case in plain if label in case["results"]]
        style = STYLES[label]
        line, = times.plot([x for x, _ in points], [seconds for _, (seconds, _) in points], label=label,
                           markersize=5, **style)
        line.set_gid(contender_id(label))
        if label != "cat (floor)":
            per_byte = [(case["functions"], case["results"][label][1] / case["symbols"])
                        for case in plain if label in case["results"]]
            memory_line, = memory.plot([x for x, _ in per_byte], [y for _, y in per_byte], markersize=5, **style)
            memory_line.set_gid(contender_id(label) + "-memory")
    # The other cases: twinscan and cat as points of their own, so that what they add shows.
    for needle, description, marker in MARKED_CASES:
        marked = [case for name, case in cases.items() if needle in name]
        for label, color in (("twinscan", STYLES["twinscan"]["color"]), ("cat (floor)", STYLES["cat (floor)"]["color"])):
            points = [(case["functions"], case["results"][label][0]) for case in marked if label in case["results"]]
            if points:
                times.scatter([x for x, _ in points], [y for _, y in points], marker=marker, s=70, color=color,
                              edgecolors="black", linewidths=0.6, zorder=3,
                              label=description if label == "twinscan" else None)
    for axes in (times, memory):
        axes.set_xscale("log")
        axes.set_yscale("log")
        axes.set_xlabel("global functions in the file")
        axes.grid(True, which="major", alpha=0.35)
    times.set_ylabel("time of one run, seconds (median)")
    times.set_title("Time: twinscan against the floor and the peers", fontsize=11)
    memory.set_ylabel("peak memory / symbol data (bytes per byte)")
    memory.set_title("Peak memory per byte of symbol data", fontsize=11)
    # The legend below both panels, where it hides no point.
    handles, names = times.get_legend_handles_labels()
    figure.legend(handles, names, loc="lower center", ncol=5, fontsize=8, frameon=False, bbox_to_anchor=(0.5, 0.035))
    figure.text(0.5, 0.01, caption, ha="center", fontsize=8, color="#444444")
    figure.tight_layout(rect=(0, 0.17, 1, 1))
    figure.savefig(path, format="svg", metadata={"Date": None})
    pyplot.close(figure)
    return True
