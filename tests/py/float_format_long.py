# cpython-agrees
# Float fields longer than a small stack buffer come out whole, and values
# exactly halfway between two texts round to the even one. Every value here
# is held exactly by a float word and has a short decimal expansion, so the
# digits agree with CPython's.
values = [1.0, -0.5, 1234.5, 0.375, 0.0, -2.5, 3.0, 0.0625]
long_specs = ["{:.40f}", "{:.30f}", "{:<45.32f}|", "{:^50.33f}|", "{:>48.34f}|", "{:048.33f}", "{:+.36f}",
              "{:,.35f}", "{:=+50,.30f}", "{:.38e}", "{:.40E}", "{:.35%}", "{:*^60.31f}"]
for v in values:
    for spec in long_specs:
        print(spec.format(v))
long_percents = ["%.40f", "%-50.33f|", "%50.33f|", "%050.35f", "%+.45f", "% .33f", "%.50e", "%*.*f"]
for v in values:
    print(" ".join(p % ((60, 40, v) if "*" in p else v) for p in long_percents))
print(len("%.200f" % 1.0), ("%.200f" % 1.0)[-3:], len("{:.300e}".format(-0.5)))
# Exact halves, in every conversion.
halves = [0.125, 0.375, 0.625, 0.875, 2.5, 3.5, 0.5, 1.5, 25.0, 35.0, 1.0625, 1234.5]
for v in halves:
    print("%.2f %.1f %.0f %.0e %.1e %.2e %.1g %.2g %.3g" % (v, v, v, v, v, v, v, v, v),
          "{:.2f} {:.3e} {:.0%} {:.1%}".format(v, v, v, v))
