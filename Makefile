# make run   - install what is missing, build the toy and start it
# make test  - build the tests plain and with ASan + UBSan, run both through CTest
# make test-tsan - the headless suites built with ThreadSanitizer (the draw
#              workers and the save worker beside the frame loop)
# make bench - build and run the benchmarks (Release): medians and a table of the
#              targets, then the real window under Xvfb, both ways of presenting,
#              in sway, and at scale 2 on both (Xft.dpi 192, sway's output scale 2),
#              then the Windows build's window under wine beside its headless pass
# make soak  - a long random soak run under the sanitizers: SOAK_PASSES passes
#              in all, split over SOAK_JOBS processes with seeds of their own
# make install [PREFIX=/usr/local] [DESTDIR=] - the toy, its menu entry, icons
#              and metadata; make uninstall (same DESTDIR) removes them again
# make package - the Debian package build/brisomel_<version>_amd64.deb
# make windows - the Windows build, cross-compiled with mingw-w64 into
#              build-windows/ (cmake/mingw-w64-x86_64.cmake)
# make test-windows - the Windows build's portable unit tests under wine (part
#              of make test)
# make windows-package - build-windows/brisomel-<version>-win64.zip and
#              brisomel-<version>-setup.exe (NSIS)

JOBS ?= $(shell nproc)
SOAK_PASSES ?= 1000000
SOAK_JOBS ?= $(JOBS)
PREFIX ?= /usr/local
DESTDIR ?=
BUILD := build
ASAN_BUILD := build/asan
TSAN_BUILD := build/tsan
WINDOWS_BUILD := build-windows

# The suites by CTest label (tests/CMakeLists.txt): every test carries one, and
# each label stands in one set here. The plain build runs them all; the
# sanitizer build the headless ones (the windows and the installs are the
# uninstrumented toy's) and its own (sanitizer: a planted leak, and the
# sanitized toy's exit status on X11 and sway); the Windows build its own
# (under wine). A test whose label is in no set stops the run.
HEADLESS_LABELS := unit|snapshot|failures|alloc|soak
# windows: the Windows build's toy under wine, driven from the Linux build.
WINDOW_LABELS := e2e-x11|e2e-wayland|e2e-gnome|e2e-kde|e2e-priority|windows
INSTALL_LABELS := install
SANITIZER_LABELS := sanitizer
WINDOWS_LABELS := windows
PLAIN_LABELS := $(HEADLESS_LABELS)|$(WINDOW_LABELS)|$(INSTALL_LABELS)|$(WINDOWS_LABELS)
ASAN_LABELS := $(HEADLESS_LABELS)|$(SANITIZER_LABELS)
# ThreadSanitizer's build has no allocation test: it replaces malloc, which TSan owns.
TSAN_LABELS := unit|snapshot|failures|soak
KNOWN_LABELS := $(PLAIN_LABELS)|$(SANITIZER_LABELS)

# $(call run_suites,<build dir>,<labels>): the tests of those labels, after
# checking that no test in that build has a label outside KNOWN_LABELS.
define run_suites
	@cd $(1) && unplaced="$$(ctest -N -LE '^($(KNOWN_LABELS))$$' | grep 'Test *#' || true)" && \
	  if [ -n "$$unplaced" ]; then \
	    echo "brisomel: these tests have no label that the Makefile places:"; echo "$$unplaced"; exit 1; \
	  fi
	cd $(1) && ctest --output-on-failure -j $(JOBS) -L '^($(2))$$'
endef

.PHONY: all deps test-deps bench-deps windows-deps build run test test-plain test-asan test-tsan bench soak install uninstall package windows test-windows windows-package clean

all: build

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps test

bench-deps:
	@scripts/install-deps bench

windows-deps:
	@scripts/install-deps windows

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target brisomel brisomel_data

run: build
	@scripts/run-toy $(BUILD)/brisomel

test: test-deps test-plain test-asan test-windows

# The plain build drives the Windows build's exes and packages under wine (label windows).
test-plain: windows-package
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRISOMEL_WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	$(call run_suites,$(BUILD),$(PLAIN_LABELS))

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISOMEL_SANITIZE=ON -DBRISOMEL_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(call run_suites,$(ASAN_BUILD),$(ASAN_LABELS))

test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISOMEL_TSAN=ON -DBRISOMEL_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	$(call run_suites,$(TSAN_BUILD),$(TSAN_LABELS))

bench: bench-deps windows
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRISOMEL_WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target brisomel_bench brisomel_window_bench brisomel_wine_bench
	$(BUILD)/bench/brisomel_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
		--benchmark_report_aggregates_only=true \
		--benchmark_out=$(BUILD)/bench/headless.json --benchmark_out_format=json
	$(BUILD)/bench/brisomel_window_bench --toy=$(BUILD)/brisomel \
		--counter-lib=$(BUILD)/tests/drivers/libbrisomel_present_counter.so --input=$(BUILD)/tests/drivers/brisomel_wl_input \
		--headless=$(BUILD)/bench/headless.json
	$(BUILD)/bench/brisomel_wine_bench --wine-run=$(CURDIR)/scripts/wine-run --prefix=$(CURDIR)/$(WINDOWS_BUILD)/wine/prefix \
		--window=$(CURDIR)/$(WINDOWS_BUILD)/brisomel_wine_pass.exe \
		--headless=$(CURDIR)/$(WINDOWS_BUILD)/brisomel_wine_pass_headless.exe

soak: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISOMEL_SANITIZE=ON -DBRISOMEL_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target brisomel_soak
	scripts/soak $(ASAN_BUILD)/tests/soak/brisomel_soak $(SOAK_PASSES) $(SOAK_JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P data/uninstall.cmake

package: build
	@scripts/install-deps package
	cd $(BUILD) && cpack

windows: windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Under wine, in the build's own prefix (made at the first run), with one
# wineserver kept for the whole run and ended by its pid afterwards.
test-windows: windows
	@scripts/install-deps test-windows
	cd $(WINDOWS_BUILD) && status=0; ctest --output-on-failure -j $(JOBS) -L '^($(WINDOWS_LABELS))$$' || status=$$?; \
	  ../scripts/wine-run --end wine/prefix; exit $$status

windows-package: windows
	@scripts/install-deps windows-package
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target windows_package

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
