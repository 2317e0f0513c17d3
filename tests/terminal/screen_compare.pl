#!/usr/bin/perl
# screen_compare.pl DUMP CAPTURE colour|mono
# Compares a tmux capture (capture-pane -p -e -N) of the top 25 rows with the
# 4000 bytes of PC video memory (character, attribute per cell) that the
# program dumped: every glyph, colour, bright and blink bit must match.
use strict;
use warnings;

my ($dumpPath, $capturePath, $mode) = @ARGV;
die "usage: screen_compare.pl DUMP CAPTURE colour|mono\n" unless defined $mode;

# CP437 as Unicode code points; the control range shows its glyphs, 0 blank.
my @cp437 = (
  0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
  0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
  0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
  0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
  0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
  0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
  0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
  0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
  0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
  0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
  0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
  0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
  0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
  0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
  0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
  0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
  0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
  0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
  0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
  0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
  0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
  0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
  0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
  0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
  0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
  0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
  0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
);

# ANSI colour digit -> PC colour number.
my @pcColour = (0, 4, 2, 6, 1, 5, 3, 7);

open(my $dumpFile, '<:raw', $dumpPath) or die "cannot read $dumpPath\n";
my $memory = do { local $/; <$dumpFile> };
close $dumpFile;
die "video memory dump is not 4000 bytes\n" unless length($memory) == 4000;

open(my $captureFile, '<:raw', $capturePath) or die "cannot read $capturePath\n";
my @lines = <$captureFile>;
close $captureFile;
die "capture has fewer than 25 rows\n" if @lines < 25;

my %state = (fg => -1, bg => -1, bold => 0, underline => 0, blink => 0, reverse => 0, other => 0);

sub Reset { %state = (fg => -1, bg => -1, bold => 0, underline => 0, blink => 0, reverse => 0, other => 0); }

sub ApplySgr {
    my @p = map { $_ eq '' ? 0 : $_ } split(/;/, $_[0], -1);
    @p = (0) unless @p;
    while (@p) {
        my $n = shift @p;
        if ($n == 0) { Reset(); }
        elsif ($n == 1) { $state{bold} = 1; }
        elsif ($n == 22) { $state{bold} = 0; }
        elsif ($n == 4) { $state{underline} = 1; }
        elsif ($n == 24) { $state{underline} = 0; }
        elsif ($n == 5) { $state{blink} = 1; }
        elsif ($n == 25) { $state{blink} = 0; }
        elsif ($n == 7) { $state{reverse} = 1; }
        elsif ($n == 27) { $state{reverse} = 0; }
        elsif ($n >= 30 && $n <= 37) { $state{fg} = $pcColour[$n - 30]; }
        elsif ($n == 39) { $state{fg} = -1; }
        elsif ($n >= 40 && $n <= 47) { $state{bg} = $pcColour[$n - 40]; }
        elsif ($n == 49) { $state{bg} = -1; }
        elsif ($n >= 90 && $n <= 97) { $state{fg} = $pcColour[$n - 90] + 8; }
        elsif ($n >= 100 && $n <= 107) { $state{bg} = $pcColour[$n - 100] + 8; }
        elsif (($n == 38 || $n == 48) && @p >= 2 && $p[0] == 5) {
            shift @p;
            my $i = shift @p;
            my $c = $i < 8 ? $pcColour[$i] : $i < 16 ? $pcColour[$i - 8] + 8 : 100 + $i;
            $state{$n == 38 ? 'fg' : 'bg'} = $c;
        }
        else { $state{other} = 1; }
    }
}

my $failures = 0;
sub Fail {
    my ($row, $column, $what) = @_;
    print "row $row column $column: $what\n" if $failures < 25;
    $failures++;
}

for my $row (0 .. 24) {
    my $line = $lines[$row];
    $line =~ s/\n\z//;
    utf8::decode($line) or die "row $row is not UTF-8\n";
    my @cells;
    pos($line) = 0;
    while (pos($line) < length($line)) {
        if ($line =~ /\G\e\[([0-9;]*)m/gc) { ApplySgr($1); next; }
        if ($line =~ /\G\e/gc) { Fail($row, scalar(@cells), "unexpected escape sequence"); last; }
        $line =~ /\G(.)/gcs;
        push @cells, [ord($1), {%state}];
    }
    # tmux leaves out trailing blanks of the default attribute.
    push @cells, [0x20, {fg => -1, bg => -1, bold => 0, underline => 0, blink => 0, reverse => 0, other => 0}]
        while @cells < 80;
    for my $column (0 .. 79) {
        my $ch = ord(substr($memory, ($row * 80 + $column) * 2, 1));
        my $attr = ord(substr($memory, ($row * 80 + $column) * 2 + 1, 1));
        my ($shown, $s) = @{ $cells[$column] };
        my $bright = ($attr & 0x08) ? 1 : 0;
        my $blink = ($attr & 0x80) ? 1 : 0;
        my $fg = $attr & 0x07;
        my $bg = ($attr >> 4) & 0x07;
        my $expected = $cp437[$ch];
        if ($mode eq 'mono') {
            $expected = 0x20 if ($attr & 0x77) == 0;    # black on black is invisible
            my $want = sprintf("bold %d underline %d blink %d reverse %d", $bright,
                               ($fg == 1 && $bg == 0) ? 1 : 0, $blink, $bg != 0 ? 1 : 0);
            my $got = sprintf("bold %d underline %d blink %d reverse %d", @$s{qw(bold underline blink reverse)});
            Fail($row, $column, sprintf("attribute %02Xh shown as %s, wanted %s", $attr, $got, $want))
                if $got ne $want;
            Fail($row, $column, "a colour was sent to a monochrome display")
                if $s->{fg} != -1 || $s->{bg} != -1 || $s->{other};
        } else {
            my $gotFg = $s->{fg} == -1 ? 7 : $s->{fg};
            my $gotBg = $s->{bg} == -1 ? 0 : $s->{bg};
            my $got = sprintf("fg %d bg %d blink %d", $gotFg, $gotBg, $s->{blink});
            my $want = sprintf("fg %d bg %d blink %d", $attr & 0x0F, $bg, $blink);
            Fail($row, $column, sprintf("attribute %02Xh shown as %s, wanted %s", $attr, $got, $want))
                if $got ne $want || $s->{bold} || $s->{reverse} || $s->{underline} || $s->{other};
        }
        Fail($row, $column, sprintf("character %02Xh shown as U+%04X, wanted U+%04X", $ch, $shown, $expected))
            if $shown != $expected;
    }
}
if ($failures) {
    print "$failures cells differ\n";
    exit 1;
}
exit 0;
