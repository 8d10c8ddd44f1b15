# Zelwave: the two set-up commands (see README).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# `make install`: where the program goes, and a staging root for packaging.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build compile run test bench clean install uninstall package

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
