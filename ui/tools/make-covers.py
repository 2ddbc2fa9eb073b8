#!/usr/bin/env python3
"""Draws the three cover photographs of public/ with ImageMagick's convert.

Run from anywhere: python3 ui/tools/make-covers.py. The pictures are flat
drawings (no photographs of anyone's work), about 1200 x 800, JPEG quality 80.
"""
import math
import subprocess
from pathlib import Path

PUBLIC = Path(__file__).resolve().parents[2] / 'public'
FINISH = ['-blur', '0x0.8', '-quality', '80', '-sampling-factor', '4:2:0', '-strip']


def polygon(points, fill, stroke=None):
    return (['-stroke', stroke, '-strokewidth', '2'] if stroke else ['-stroke', 'none']) + [
        '-fill', fill, '-draw', 'polygon ' + ' '.join(f'{x:.0f},{y:.0f}' for x, y in points)]


def line(a, b, colour, width=3):
    return ['-stroke', colour, '-strokewidth', str(width), '-draw', f'line {a[0]:.0f},{a[1]:.0f} {b[0]:.0f},{b[1]:.0f}']


def draw(*parts):
    return [item for part in parts for item in (part if isinstance(part, list) else [part])]


def classroom():
    shapes = []
    for x in (60, 900):  # two windows with their crossbars
        shapes += ['-stroke', '#C9B48A', '-strokewidth', '6', '-fill', '#FFFFFF', '-draw', f'rectangle {x},90 {x + 240},380',
                   '-stroke', 'none', '-fill', '#BFE3F5', '-draw', f'rectangle {x + 12},102 {x + 228},368']
        shapes += line((x + 120, 102), (x + 120, 368), '#FFFFFF', 6) + line((x + 12, 235), (x + 228, 235), '#FFFFFF', 6)
    shapes += ['-stroke', 'none', '-fill', '#7A5230', '-draw', 'rectangle 360,80 840,400',
               '-fill', '#2F5D46', '-draw', 'rectangle 375,95 825,385']
    for y, length in ((150, 140), (200, 200), (250, 100)):
        shapes += line((420, y), (420 + length, y), '#FFFFFF', 4)
    shapes += ['-stroke', 'none', '-fill', '#FFFFFF', '-draw', 'circle 700,220 740,220']
    for x, top, colour, box in ((120, 600, '#E57373', '#FFB74D'), (480, 620, '#64B5F6', '#BA68C8'), (840, 600, '#81C784', '#4DD0E1')):
        shapes += ['-fill', colour, '-draw', f'roundrectangle {x},{top} {x + 300},{top + 40} 10,10',
                   '-fill', '#5D4037', '-draw', f'rectangle {x + 20},{top + 40} {x + 35},{top + 160}',
                   '-draw', f'rectangle {x + 265},{top + 40} {x + 280},{top + 160}',
                   '-fill', box, '-draw', f'roundrectangle {x + 110},{top - 60} {x + 180},{top} 8,8']
    for x, y, r, colour in ((600, 470, 20, '#F06292'), (560, 480, 12, '#FFD54F'), (640, 485, 12, '#9575CD')):
        shapes += ['-fill', colour, '-draw', f'circle {x},{y} {x + r},{y}']
    return draw('-size', '1200x560', "gradient:#F6E7C8-#EBD3A6", '(', '-size', '1200x240', 'gradient:#B98A5A-#8E6238', ')',
                '-append', shapes)


def pencils():
    shapes = []
    colours = ['#E53935', '#FB8C00', '#FDD835', '#43A047', '#1E88E5', '#8E24AA', '#EC407A', '#00ACC1']
    for i, colour in enumerate(colours):
        angle = math.radians(-25 + i * 7)
        cx, cy, length, width = 170 + i * 125, 420 + (i % 2) * 40, 520, 44
        along, across = (math.sin(angle), -math.cos(angle)), (math.cos(angle), math.sin(angle))

        def at(a, b):
            return (cx + along[0] * a + across[0] * b, cy + along[1] * a + across[1] * b)
        top, end, w = length / 2, -length / 2, width / 2
        shapes += polygon([at(end, -w), at(top - 90, -w), at(top - 90, w), at(end, w)], colour)
        shapes += polygon([at(end, -w / 3), at(top - 90, -w / 3), at(top - 90, w / 3), at(end, w / 3)], '#FFFFFF55')
        shapes += polygon([at(top - 90, -w), at(top, 0), at(top - 90, w)], '#F3D9A4')
        shapes += polygon([at(top - 28, -w * 28 / 90), at(top, 0), at(top - 28, w * 28 / 90)], colour)
        shapes += polygon([at(end - 30, -w), at(end, -w), at(end, w), at(end - 30, w)], '#B0BEC5')
        shapes += polygon([at(end - 70, -w), at(end - 30, -w), at(end - 30, w), at(end - 70, w)], '#F48FB1')
    return draw('-size', '800x1200', 'gradient:#FFF8E1-#FFE0B2', '-rotate', '90',
                '(', '-size', '1200x800', 'xc:none', '-fill', '#00000022', '-draw', 'ellipse 600,700 520,40 0,360', ')',
                '-composite', shapes)


def papers():
    shapes = []
    for cx, cy, degrees, fill in ((330, 400, -12, '#FFFFFF'), (620, 380, 6, '#FFF9C4'), (880, 430, -4, '#E3F2FD'), (520, 460, 14, '#FCE4EC')):
        a, width, height = math.radians(degrees), 300, 420

        def at(x, y):
            return (cx + x * math.cos(a) - y * math.sin(a), cy + x * math.sin(a) + y * math.cos(a))
        w, h = width / 2, height / 2
        shapes += polygon([at(-w + 10, -h + 12), at(w + 10, -h + 12), at(w + 10, h + 12), at(-w + 10, h + 12)], '#00000030')
        shapes += polygon([at(-w, -h), at(w, -h), at(w, h), at(-w, h)], fill, '#D7CCC8')
        shapes += line(at(-w + 40, -h), at(-w + 40, h), '#EF9A9A', 2)
        for k in range(9):
            shapes += line(at(-w + 12, -h + 70 + k * 38), at(w - 12, -h + 70 + k * 38), '#90CAF9', 2)
        for k, length in enumerate((150, 200, 110)):
            shapes += line(at(-w + 55, -h + 62 + k * 38), at(-w + 55 + length, -h + 62 + k * 38), '#546E7A', 4)
    shapes += ['-stroke', 'none', '-fill', '#FFB300', '-draw', 'circle 1040,150 1075,150',
               '-fill', '#43A047', '-draw', 'circle 160,700 190,700']
    return draw('-size', '1200x800', 'gradient:#C8A27A-#A47B52', shapes)


if __name__ == '__main__':
    for name, make in (('classroom.jpg', classroom), ('pencils.jpg', pencils), ('papers.jpg', papers)):
        subprocess.run(['convert', *make(), *FINISH, str(PUBLIC / name)], check=True)
        print(name, (PUBLIC / name).stat().st_size, 'bytes')
