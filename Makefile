# Zelwave: the two set-up commands (see README).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# `make install`: where the program goes, and a staging root for packaging.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build run test bench clean install uninstall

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
