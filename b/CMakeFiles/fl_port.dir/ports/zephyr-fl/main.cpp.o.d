CMakeFiles/fl_port.dir/ports/zephyr-fl/main.cpp.o: \
 /tmp/mm2/ports/zephyr-fl/main.cpp /usr/include/stdc-predef.h \
 /tmp/mm2/sim/include/zephyr/app_main.h \
 /tmp/mm2/ports/zephyr-fl/placeholder_echo.h
