# cpython-agrees
# The float cases of the formatting mini-language, with values whose
# single-precision form prints the same digits as CPython's double. Left
# out on purpose: the alternate form ('#') of float fields, which the
# formatter does not offer (long fields are in float_format_long.py).
values = [3.14159, -1.5, 0.0, -0.0, 2.5, 1234.5, 0.0001, 0.05, 1e-05, 123456.0, 0.375, 100.0, 7.0]
specs = ["{:08.3f}", "{:.2f}", "{:10.4f}|", "{:<10.1f}|", "{:^10.2f}|", "{:+.1f}", "{: .2f}", "{:e}", "{:.3e}",
         "{:E}", "{:g}", "{:.3g}", "{:G}", "{:%}", "{:.1%}", "{:,.2f}", "{:08.2e}", "{:=+10.2f}", "{:*>9.1f}",
         "{:.0f}", "{}", "{:10}|"]
for v in values:
    print(" ".join(spec.format(v) for spec in specs))
percents = ["%5.2f", "%.3e", "%f", "%-8.2f|", "%08.3f", "%+.0f", "%.2f", "%e", "%g", "%G", "%10.3E", "%.1f",
            "% f", "%.0e", "%*.*f"]
for v in values:
    print(" ".join(p % ((8, 2, v) if "*" in p else v) for p in percents))
print('{:08.3f}'.format(-1.5), '%5.2f' % 3.14159, '%.3e' % 12345.678, '%.2f' % 0.0001, '{:.2f}'.format(0.0001))
print('%s %r' % (1.5, 2.5), '{0:.2f} {0:e}'.format(2.25), f"{0.1 + 0.2:.3f}", f"{-3.75:+09.2f}")
print('{:e} {:g} {} {:.3}'.format(1e20, 1e20, 1e20, 1e20), '%c' % 65, '%5.1f%%' % 99.5)
for bad in ['{:d}', '{:x}', '{:c}', '{:=}']:
    try:
        print(bad.format(1.5))
    except ValueError:
        print('ValueError')  # the firmware's text starts in lower case
try:
    '%x' % 1.5
except TypeError as e:
    print('TypeError', e)
