# python3 dist/make_icon.py: writes dist/tallix.ico, the icon of the setup
# program, its uninstaller and their Add/Remove entry: a lit blue sphere with
# a small orange one orbiting it, 16, 32 and 48 pixels, 32-bit with alpha,
# 4x4 samples a pixel. The icon is kept in the repository; run this only to
# change it.
import struct, math
def image(n):
    px=[]
    L=(-0.45,-0.55,0.70); l=math.sqrt(sum(c*c for c in L)); L=tuple(c/l for c in L)
    def sphere(x,y,cx,cy,r,base):
        dx=(x-cx)/r; dy=(y-cy)/r; d=dx*dx+dy*dy
        if d>1: return None
        z=math.sqrt(1-d); nd=max(0,dx*L[0]+dy*L[1]+z*L[2])
        h=(2*nd*z-L[2]); shine=max(0,h)**24
        c=[min(1,b*(0.25+0.75*nd)+shine) for b in base]
        edge=min(1,(1-math.sqrt(d))*r*1.5)
        return c,edge
    rows=[]
    for j in range(n):
        row=[]
        for i in range(n):
            acc=[0,0,0,0]
            for sy in range(4):
                for sx in range(4):
                    x=(i+(sx+.5)/4)/n; y=(j+(sy+.5)/4)/n
                    hit=sphere(x,y,0.78,0.24,0.17,(1.0,0.55,0.15)) or sphere(x,y,0.44,0.56,0.40,(0.25,0.55,1.0))
                    if hit:
                        c,a=hit; acc[0]+=c[2]; acc[1]+=c[1]; acc[2]+=c[0]; acc[3]+=1
            k=acc[3]
            if k: row.append(bytes([round(255*acc[0]/k),round(255*acc[1]/k),round(255*acc[2]/k),round(255*k/16)]))
            else: row.append(b'\0\0\0\0')
        rows.append(b''.join(row))
    xor=b''.join(reversed(rows))
    androw=((n+31)//32)*4
    andmask=b'\0'*androw*n
    hdr=struct.pack('<IiiHHIIiiII',40,n,2*n,1,32,0,len(xor)+len(andmask),0,0,0,0)
    return hdr+xor+andmask
sizes=[16,32,48]
data=[image(n) for n in sizes]
out=struct.pack('<HHH',0,1,len(sizes))
off=6+16*len(sizes)
for n,d in zip(sizes,data):
    out+=struct.pack('<BBBBHHII',n,n,0,0,1,32,len(d),off); off+=len(d)
out+=b''.join(data)
import os
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'tallix.ico'),'wb').write(out)
