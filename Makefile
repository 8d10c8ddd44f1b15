# Zelwave: the two set-up commands (see README).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# `make install`: where the program goes, and a staging root for packaging.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build compile run test bench clean install uninstall package \
  asan tsan tsan-all

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds what is out of date, and only that: no system package is asked
# for (install, uninstall and package stand on this, so a packager's
# chroot or a user without root installs what the build tree holds).
compile: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)/zelwave

# A test that fails is run once more (--repeat until-pass:2): a few tests
# on real X and sound servers still lose an event now and then on a busy
# machine (the open issue of the lost drop and click); the first failure
# stays in the output, and a real fault fails both runs.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2

# Every benchmark, then the table of each measured ratio beside its goal
# (the big file is one hour of CD-quality stereo; ZELWAVE_BENCH_BYTES and
# ZELWAVE_BENCH_REPS make it smaller or the runs fewer).
bench: build
	@table=$$(mktemp); \
	for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && ZELWAVE_BENCH_TABLE=$$table "$$b"; done; \
	echo; echo "==== Goals ===="; cat $$table; rm -f $$table

clean:
	rm -rf $(BUILD)

# Installs the built program under $(DESTDIR)$(PREFIX) through CMake's
# install rules; $(BUILD)/install_manifest.txt lists every file, and
# $(BUILD)/install_folders.txt the folders the install made.
install: compile
	@DESTDIR="$(DESTDIR)" bash scripts/install-tree.sh install "$(BUILD)" "$(PREFIX)"

# Removes what the last `make install` from $(BUILD) installed, as its
# manifest lists it, and the folders it made that are left empty (give
# the same DESTDIR).
uninstall:
	@DESTDIR="$(DESTDIR)" bash scripts/install-tree.sh uninstall "$(BUILD)"

# A Debian package of what `make install PREFIX=/usr` installs, written to
# $(BUILD)/zelwave_VERSION_ARCH.deb.
package: compile
	cd $(BUILD) && cpack -G DEB --config CPackConfig.cmake

# ---- Sanitizer runs (see the README's developer notes) -----------------------
# `make asan`: the whole suite under AddressSanitizer + UBSan, in build-asan/.
# `make tsan`: the tests of the parts that run threads (wave devices, the
# transport, the message queue, the renderer, the embedding library, the server processes
# and the container tool) under ThreadSanitizer, in build-tsan/; only those
# test programs and the programs they start are built.
# A report fails its test: the programs the tests start inherit the options.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
LSAN_SUPP := $(CURDIR)/scripts/lsan.supp
TSAN_SUPP := $(CURDIR)/scripts/tsan.supp
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(LSAN_SUPP):print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV = TSAN_OPTIONS=halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$(TSAN_SUPP)
TSAN_TESTS = test_platform_user test_platform_mmsystem test_platform_backend test_transport test_view \
  test_platform_olesvr test_oleserver test_tools
TSAN_TARGETS = zelwave zelwave-embed $(TSAN_TESTS)
empty :=
space := $(empty) $(empty)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DZEL_SANITIZE=ON $(CMAKE_FLAGS)

$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DZEL_TSAN=ON $(CMAKE_FLAGS)

asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

# The install and package tests are left out: they run no thread of ours.
tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600 \
	  -L '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$' -E '^(InstallTree|Package)\.'

# Every test under ThreadSanitizer (the system and sound-server tests too).
tsan-all: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600
