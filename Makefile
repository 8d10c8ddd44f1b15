# Zelwave: the two set-up commands (see README).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# `make install`: where the program goes, and a staging root for packaging.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build run test bench clean install uninstall asan tsan tsan-all

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)/zelwave

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD)

# Installs the built program under $(DESTDIR)$(PREFIX) through CMake's
# install rules; CMake notes every file in $(BUILD)/install_manifest.txt.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last `make install` from $(BUILD) installed, as its
# manifest lists it (give the same DESTDIR).
uninstall:
	@m="$(BUILD)/install_manifest.txt"; \
	if [ ! -f "$$m" ]; then \
	  echo "uninstall: no $$m: nothing was installed from $(BUILD)" >&2; exit 1; fi; \
	while IFS= read -r f || [ -n "$$f" ]; do \
	  [ -n "$$f" ] || continue; \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then \
	    echo "-- Removing: $(DESTDIR)$$f"; rm -f "$(DESTDIR)$$f" || exit 1; fi; \
	done < "$$m"

# ---- Sanitizer runs (see the README's developer notes) -----------------------
# `make asan`: the whole suite under AddressSanitizer + UBSan, in build-asan/.
# `make tsan`: the tests of the parts that run threads (wave devices, the
# transport, the message queue, the embedding library, the server processes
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
TSAN_TESTS = test_platform_user test_platform_mmsystem test_platform_backend test_transport \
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

# The install test is left out: it runs no thread of ours.
tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600 \
	  -L '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$' -E '^InstallTree\.'

# Every test under ThreadSanitizer (the system and sound-server tests too).
tsan-all: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600
